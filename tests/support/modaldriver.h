#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Meets the modal windows a test expects, in order, with what to do in them.
// Anything else that turns up modal is recorded and closed (a message box by
// its default button, a dialog rejected), so a failing step never leaves a
// test hanging in a nested event loop. The progress dialog is left alone.
class ModalDriver
{
public:
    // A window a step has handled that is still the active modal one (the
    // parent of a nested box) is either recorded and closed as any other or
    // waited on.
    enum class Handled { Flagged, WaitedOn };

    explicit ModalDriver(Handled handled = Handled::Flagged);
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // `match` is the window's object name, class name or title; `ready`,
    // when given, holds `act` back until it says the window is ready.
    void expect(const QString& match, std::function<void(QWidget*)> act, std::function<bool(QWidget*)> ready = {});

    void start();
    void stop();

    // Forgets the steps still waiting and the windows recorded.
    void clear();
    void clearUnexpected();

    // Whether every step expected so far has been met.
    bool allMet() const { return steps.isEmpty(); }
    // The matches of the steps whose window never came; forgets those steps.
    QStringList takePending();
    // The windows nobody expected, each as "object name/class/title".
    QStringList unexpected() const { return strays; }

private:
    struct Step
    {
        QString match;
        std::function<void(QWidget*)> act;
        std::function<bool(QWidget*)> ready; // empty: at once
    };

    void drive();

    Handled handled;
    QList<Step> steps;
    QStringList strays;
    QList<QPointer<QWidget>> met;
    QTimer timer;
    bool driving = false;
};
