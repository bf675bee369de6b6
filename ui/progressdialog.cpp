/*
 * A fixed-size modal sheet for one run, driven in the order begin(), then setDetail() and
 * setProgress() any number of times, then finish(). Cancel, closing the window and reject() all go
 * through requestCancel(). There the disabled Cancel button does two jobs: it latches the request
 * for the rest of the run and it answers cancelWasRequested(). Each begin() enables the button
 * again, which starts a fresh run.
 */
#include "ui/progressdialog.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/numberlocale.h"

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowFlags(Qt::Sheet);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);

    titleLabel = new QLabel(this);
    QFont titleFont = titleLabel->font();
    // A font sized in pixels reports no point size; leave its size alone.
    if (titleFont.pointSize() > 0)
        titleFont.setPointSize(titleFont.pointSize() + 1);
    titleFont.setWeight(QFont::Bold);
    titleLabel->setFont(titleFont);
    layout->addWidget(titleLabel);

    detailLabel = new QLabel(this);
    detailLabel->setTextFormat(Qt::PlainText);
    detailLabel->setFixedWidth(600);
    layout->addWidget(detailLabel);

    bar = new QProgressBar(this);
    bar->setTextVisible(false);
    // A range of 0..0 shows the bar as busy until setProgress() gets a positive total.
    bar->setRange(0, 0);
    layout->addWidget(bar);

    auto* row = new QHBoxLayout;
    counterLabel = new QLabel(this);
    row->addWidget(counterLabel);
    row->addStretch();
    cancelButton = new QPushButton(tr("Cancel"), this);
    row->addWidget(cancelButton);
    layout->addLayout(row);
    connect(cancelButton, &QPushButton::clicked, this, &ProgressDialog::requestCancel);

    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ProgressDialog::begin(const QString& title)
{
    titleLabel->setText(title);
    detailLabel->clear();
    counterLabel->clear();
    bar->setRange(0, 0);
    bar->setValue(0);
    cancelButton->setEnabled(true);
    cancelButton->setText(tr("Cancel"));
    show();
    raise();
}

void ProgressDialog::setDetail(const QString& text)
{
    // When the label reports no width, eliding falls back to 420 pixels.
    int width = detailLabel->width();
    if (width <= 0)
        width = 420;
    detailLabel->setText(QFontMetrics(detailLabel->font()).elidedText(text, Qt::ElideMiddle, width));
}

void ProgressDialog::setProgress(int current, int total)
{
    if (total < 1) {
        bar->setRange(0, 0);
        counterLabel->clear();
        return;
    }
    // A total below 1 has already returned the bar to busy, so any total reaching here is positive
    // and safe to divide by.
    if (total != bar->maximum())
        bar->setRange(0, total);
    bar->setValue(current);

    // Example: current 3 of total 8 gives 37.5, which lround rounds to 38, shown as "38% — 3 of
    // 8".
    const long percent = std::lround(current * 100.0 / total);
    QLocale& locale = numberLocale();
    counterLabel->setText(tr("%1% — %2 of %3").arg(percent).arg(locale.toString(current), locale.toString(total)));
}

void ProgressDialog::finish()
{
    hide();
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    // The window stays open; only the caller's finish() hides it.
    event->ignore();
    requestCancel();
}

void ProgressDialog::reject()
{
    requestCancel();
}

bool ProgressDialog::cancelWasRequested() const
{
    return !cancelButton->isEnabled();
}

void ProgressDialog::requestCancel()
{
    // A second request in the same run does nothing, so cancelRequested is emitted at most once
    // per begin().
    if (!cancelButton->isEnabled())
        return;
    cancelButton->setEnabled(false);
    cancelButton->setText(tr("Cancelling..."));
    emit cancelRequested();
}
