// SPDX-License-Identifier: GPL-3.0-or-later
// qm37_reading_cpu_window [--host HOST:PORT]: the least a window costs that
// shows what QM37 shows for a reading, as a yardstick for
// qm37_reading_cpu_bench. A plain QWidget of the main form's client size
// and font with two text panels where the form has its activity log and
// document panel, and three labels. Every 900 ms it empties the log and
// writes the 15 lines QM37 logs for a reading of the simulated unit (HOST
// is what its request lines name), shows the unit's 5-line document and sets
// the two readings and the fan state. No network, nothing else. It prints
// the platform plugin on its first line, then one line per reading, and runs
// until it is stopped.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace
{

QPlainTextEdit* panel(QWidget* parent, int left, int top, int width, int height)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setGeometry(left, top, width, height);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return edit;
}

QLabel* label(QWidget* parent, int left, int top)
{
    auto* text = new QLabel(parent);
    text->move(left, top);
    return text;
}

void setCaption(QLabel* label, const QString& caption)
{
    label->setText(caption);
    label->adjustSize();
}

// The log of one reading of the simulated unit at host, line for line as
// QM37 writes it.
QStringList readingLog(const QString& host)
{
    const QString url = "http://" + host + "/temper.xml";
    return {"Not using proxy",
            "cmd> POST /temper.xml HTTP/1.0",
            "cmd> Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
            "cmd> Connection: Keep-Alive",
            "cmd> Content-Type: text/plain",
            "cmd> User-Agent: Mozilla/4.0 (compatible; ICS)",
            "cmd> Host: " + host,
            "cmd> Content-Length: 0",
            "cmd> ",
            "text/xml => temper.xml",
            "Location = " + url,
            "URL = " + url,
            "Document = temper.xml",
            "RequestDone, no error. Status =200",
            "StatusCode = 200 (OK)"};
}

const QString kDocument = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                          "<Corvus>\n"
                          "<Temper>75.5</Temper>\n"
                          "<Temper>70.0</Temper>\n"
                          "</Corvus>";

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString host = "127.0.0.1:80";
    if (arguments.size() == 2 && arguments[0] == "--host") {
        host = arguments[1];
    } else if (!arguments.isEmpty()) {
        std::fprintf(stderr, "usage: qm37_reading_cpu_window [--host HOST:PORT]\n");
        return 2;
    }

    QWidget window;
    window.setWindowTitle("Minimal window");
    // The main form's font, so that both draw text of one size.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    window.setFont(font);
    window.resize(584, 417);
    QPlainTextEdit* log = panel(&window, 192, 8, 373, 153);
    QPlainTextEdit* document = panel(&window, 192, 168, 373, 169);
    QLabel* sensor1 = label(&window, 88, 176);
    QLabel* sensor2 = label(&window, 88, 200);
    QLabel* fan = label(&window, 11, 220);
    window.show();

    const QStringList lines = readingLog(host);
    unsigned long reading = 0;
    QTimer timer;
    timer.setInterval(900);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        log->clear();
        for (const QString& line : lines)
            log->appendPlainText(line);
        document->setPlainText(kDocument);
        setCaption(sensor1, "75.5 deg F");
        setCaption(sensor2, "70.0 deg F");
        setCaption(fan, "Fan: ON");
        std::printf("reading %lu\n", ++reading);
        std::fflush(stdout);
    });
    timer.start();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    return QApplication::exec();
}
