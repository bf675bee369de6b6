#include "tests/support/windowtestsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "core/mediafile.h"
#include "rebalance/demoplans.h"
#include "ui/binfilter/binfilterdialog.h"
#include "ui/fileops/managemediadialog.h"
#include "ui/mainwindow.h"
#include "ui/rebalance/rebalancedialog.h"
#include "ui/screenfit.h"

// Every window opens on a small screen at a large scale: the offscreen
// platform is given a 1280 x 720 screen at 1.5 (853 x 480 to the program),
// or where no configuration can be given, its own 800 x 600 at 1.5; another
// platform keeps the screen it has.
class TestScreenFit : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir root;

    // The window, its frame included, lies within the screen's available
    // area, and every button of it can be brought into view inside it.
    static void checkFits(QWidget* window)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect available = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(available.width())
                                .arg(available.height())));
        QVERIFY(window->minimumWidth() <= available.width());
        QVERIFY(window->minimumHeight() <= available.height());
        const QList<QAbstractButton*> buttons = window->findChildren<QAbstractButton*>();
        for (QAbstractButton* button : buttons) {
            if (!button->isVisibleTo(window) || button->window() != window)
                continue;
            for (QWidget* up = button->parentWidget(); up && up != window; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up))
                    area->ensureWidgetVisible(button, 0, 0);
            const QRect at(button->mapTo(window, QPoint(0, 0)), button->size());
            QVERIFY2(window->rect().contains(at.center()), qPrintable(button->text() + button->objectName()));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        windowtest::useTemporaryHome(root);
        QVERIFY(QGuiApplication::primaryScreen());
    }

    void mainWindow()
    {
        MainWindow window;
        checkFits(&window);
    }

    void manageMedia()
    {
        const QString path = root.filePath(QStringLiteral("A01.mxf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        MediaFile media;
        media.filePath = path;
        media.fileName = QStringLiteral("A01.mxf");
        media.sizeBytes = 1;
        media.volumeRoot = root.path();
        ManageMediaDialog dialog({media}, nullptr, 0);
        checkFits(&dialog);
    }

    void filterByBin()
    {
        BinFilterDialog dialog;
        checkFits(&dialog);
    }

    void rebalance()
    {
        RebalanceDialog dialog(makeDemoPlanBig());
        checkFits(&dialog);
    }

    // A dialog that scrolls keeps its closing buttons below the scroll area:
    // they are in view as it opens, whatever part of the rest is scrolled to.
    void closingButtonsInViewUnscrolled_data()
    {
        QTest::addColumn<QString>("dialogName");
        QTest::addColumn<QStringList>("buttonNames");
        QTest::newRow("Manage Media") << QStringLiteral("manageMedia")
                                      << QStringList{QStringLiteral("cancelButton"), QStringLiteral("actionButton")};
        QTest::newRow("Filter by Bin") << QStringLiteral("filterByBin") << QStringList{QStringLiteral("doneButton")};
    }

    void closingButtonsInViewUnscrolled()
    {
        QFETCH(QString, dialogName);
        QFETCH(QStringList, buttonNames);
        std::unique_ptr<QDialog> dialog;
        if (dialogName == QLatin1String("manageMedia")) {
            MediaFile media;
            media.filePath = root.filePath(QStringLiteral("A02.mxf"));
            media.fileName = QStringLiteral("A02.mxf");
            media.volumeRoot = root.path();
            dialog = std::make_unique<ManageMediaDialog>(QList<MediaFile>{media}, nullptr, ManageMediaDialog::Copy);
        } else {
            dialog = std::make_unique<BinFilterDialog>();
        }
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* area = dialog->findChild<QScrollArea*>();
        if (!area)
            QSKIP("the dialog fits this screen unscrolled");
        for (const QString& name : buttonNames) {
            auto* button = dialog->findChild<QAbstractButton*>(name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY2(!area->isAncestorOf(button), qPrintable(name));
            QVERIFY2(button->isVisible(), qPrintable(name));
            const QRect at(button->mapTo(dialog.get(), QPoint(0, 0)), button->size());
            QVERIFY2(dialog->rect().contains(at), qPrintable(name));
        }
        checkFits(dialog.get());
    }

    // A dialog that fits is left as it was: no scroll area, its own size.
    void smallDialogUntouched()
    {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QPushButton(QStringLiteral("OK")));
        dialog.resize(300, 200);
        fitToScreen(&dialog);
        checkFits(&dialog);
        QCOMPARE(dialog.size(), QSize(300, 200));
        QVERIFY(!dialog.findChild<QScrollArea*>());
    }
};

int main(int argc, char** argv)
{
    // The screen is set before the application starts.
    QTemporaryDir config;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform.startsWith("offscreen")) {
        QFile file(config.filePath(QStringLiteral("screens.json")));
        const QByteArray path = QFile::encodeName(file.fileName());
        // The platform's options are separated by colons: a path with a
        // drive letter cannot be given, and the plugin's own 800 x 600
        // screen is small enough.
        if (!path.contains(':') && config.isValid() && file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 720,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path);
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        qputenv("QT_SCALE_FACTOR", "1.5");
    }
    QApplication app(argc, argv);
    TestScreenFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
