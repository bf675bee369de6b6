/*
 * Opens the application's dialogs and notices all at once, each filled with demo records or a demo
 * plan, so they can be looked at side by side. Every window is made non-modal, set to delete
 * itself on close, and placed by one shared helper that cascades them from the main window's
 * corner. The number shown is then logged.
 */
#include <QMessageBox>
#include <QPushButton>

#include "rebalance/demoplans.h"
#include "ui/aboutdialog.h"
#include "ui/binfilter/binfilterdialog.h"
#include "ui/demomediafiles.h"
#include "ui/fileops/managemediadialog.h"
#include "ui/mainwindow.h"
#include "ui/progressdialog.h"
#include "ui/projectsummarydialog.h"
#include "ui/rebalance/rebalancedialog.h"

// Builds an information box with no standard buttons and no modality; the caller adds any buttons
// and shows it.
static QMessageBox* showcaseNotice(QWidget* parent, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box->setWindowModality(Qt::NonModal);
    return box;
}

void MainWindow::onVomit()
{
    const QList<MediaFile> rows = demoMediaFiles();
    const QPoint base = geometry().topLeft() + QPoint(70, 50);
    int shown = 0;
    const auto present = [&](QWidget* dialog) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::NonModal);
        // Each dialog steps 34 pixels right and 30 down from the one before: the third, with shown
        // at 2, lands at base plus (68, 60).
        dialog->move(base + QPoint(34 * shown, 30 * shown));
        dialog->show();
        dialog->raise();
        ++shown;
    };

    present(aboutDialog(this));
    present(projectSummaryDialog(this, rows));
    present(new ManageMediaDialog(rows, this, 0));
    // A dialog of its own: the window's bin filter stays as it is.
    present(new BinFilterDialog(this));
    present(new RebalanceDialog(makeDemoPlanSmall(), this));

    // The progress dialog is filled by hand before it is shown: begin, a value of 37 of 100 and a
    // sample path.
    auto* progressDemo = new ProgressDialog(this);
    progressDemo->setModal(false);
    progressDemo->setWindowFlags(Qt::Dialog);
    // Cancelling the demo deletes the dialog directly rather than stopping any work.
    connect(progressDemo, &ProgressDialog::cancelRequested, progressDemo, &QObject::deleteLater);
    progressDemo->begin(tr("Some operation happening here\u2026"));
    progressDemo->setProgress(37, 100);
    progressDemo->setDetail(QStringLiteral("/Volumes/EDIT/Avid MediaFiles/MXF/1/8F2A1B3C4D5E.mxf"));
    present(progressDemo);

    QMessageBox* trash =
        showcaseNotice(this, tr("ClipHarbour Trash"), tr("<b>3 files moved to the ClipHarbour Trash</b>"));
    trash->setInformativeText(
        tr("Network volumes only support permanent delete, so ClipHarbour has moved the file(s) to:\n\n"
           "/Volumes/EDIT/_ClipHarbour_Trash\n\nThese files can be restored by moving them back."));
    // The title bar's close button needs an escape button to act on.
    trash->setEscapeButton(trash->addButton(QMessageBox::Ok));
    trash->addButton(tr("Take Me There"), QMessageBox::ActionRole);
    trash->addButton(tr("Empty Trash"), QMessageBox::DestructiveRole);
    present(trash);

    present(showcaseNotice(this, tr("Recovered from an interrupted operation"),
                           tr("Recovered an interrupted Move \u2014 12 file(s) put back.")));
    present(showcaseNotice(this, tr("ClipHarbour closed unexpectedly"),
                           tr("ClipHarbour quit unexpectedly. A crash report has been saved with your logs.\n\n"
                              "Go to Help > Reveal Logs to send them to the developer.")));

    // Nine dialogs pass through present, so the message reports 9.
    logMessage(QtInfoMsg, QStringLiteral("app"), QStringLiteral("Vomited %1 dialog(s)").arg(shown));
}
