// SPDX-License-Identifier: GPL-3.0-or-later
// qm37_reading_cpu_window [--host HOST:PORT] [--step DEG]: the least a window
// costs that shows what QM37 shows for a reading, as a yardstick for
// qm37_reading_cpu_bench. A plain QWidget of the main form's client size
// and font with two text panels where the form has its activity log and
// document panel, and three labels. Every 900 ms it empties the log and
// writes the 15 lines QM37 logs for a reading of the simulated unit (HOST
// is what its request lines name), shows the unit's 5-line document and sets
// the two readings and the fan state. With --step the readings move as the
// simulated unit's do with --readings-step (sensor 1 up and sensor 2 down by
// DEG a reading for 20 readings, then back), so the document and both
// readings' labels change every time; without, they are the same every time.
// No network, nothing else. It prints the platform plugin on its first line,
// then one line per reading, and runs until it is stopped.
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

// The unit's document with these readings, as the panel shows it.
QString documentText(const QString& sensor1, const QString& sensor2)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
           "<Corvus>\n"
           "<Temper>" +
           sensor1 +
           "</Temper>\n"
           "<Temper>" +
           sensor2 +
           "</Temper>\n"
           "</Corvus>";
}

// How many steps the readings of reading number n (from 0) have moved: up
// 20, then down 20, as the simulated unit's do.
int walkSteps(unsigned long n)
{
    const int phase = int(n % 40);
    return phase <= 20 ? phase : 40 - phase;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString host = "127.0.0.1:80";
    double step = 0;
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        bool ok = i + 1 < arguments.size();
        if (ok && arguments[i] == "--host")
            host = arguments[i + 1];
        else if (ok && arguments[i] == "--step")
            step = arguments[i + 1].toDouble(&ok);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr,
                         "usage: qm37_reading_cpu_window [--host HOST:PORT] [--step DEG]\n");
            return 2;
        }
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
        const double moved = walkSteps(reading) * step;
        const QString value1 = QString::number(75.5 + moved, 'f', 1);
        const QString value2 = QString::number(70.0 - moved, 'f', 1);
        log->clear();
        for (const QString& line : lines)
            log->appendPlainText(line);
        document->setPlainText(documentText(value1, value2));
        setCaption(sensor1, value1 + " deg F");
        setCaption(sensor2, value2 + " deg F");
        setCaption(fan, "Fan: ON");
        std::printf("reading %lu\n", ++reading);
        std::fflush(stdout);
    });
    timer.start();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    return QApplication::exec();
}
