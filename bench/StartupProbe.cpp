// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/StartupProbe.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace qm37::bench
{
namespace
{

long vmHwmKb()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atol(line + 6);
    std::fclose(status);
    return kb;
}

// The first paint of a top-level window is the moment it is on the screen.
class FirstShowFilter : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            m_done = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
            std::printf("shown_ns=%lld vmhwm_kb=%ld\n", ns, vmHwmKb());
            std::fflush(stdout);
            // Ends the loop once this paint has reached the screen.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    bool m_done = false;
};

} // namespace

void quitOnFirstShow(QApplication& app)
{
    app.installEventFilter(new FirstShowFilter(&app));
}

} // namespace qm37::bench
