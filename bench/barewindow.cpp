// The anchor of the start-up figure: a bare Qt Widgets window, shown, then a
// line on standard output once the event loop has run, and out. With the
// argument "label" the window shows one line of text, so it loads the fonts
// as any window with text does.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1200, 750);
    if (argc > 1 && QByteArray(argv[1]) == "label")
        window.setCentralWidget(new QLabel(QStringLiteral("ClipHarbour"), &window));
    window.show();
    QTimer::singleShot(0, &window, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
