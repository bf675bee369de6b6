#pragma once

#include <QDialog>
#include <QString>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

// The modal progress window shared by scans and file operations. It never
// stops anything itself: Cancel, closing and Escape all become one
// cancelRequested() per run.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    void begin(const QString& title);
    void setDetail(const QString& text);
    void setProgress(int current, int total);
    void finish();
    // Cancel has been asked for since the last begin().
    bool cancelWasRequested() const;

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private slots:
    void requestCancel();

private:
    QLabel* titleLabel = nullptr;
    QLabel* detailLabel = nullptr;
    QLabel* counterLabel = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancelButton = nullptr;
};
