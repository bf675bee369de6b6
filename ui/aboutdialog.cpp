/*
 * Builds the about box as a modal dialog that frees itself when closed. The dialog shows the
 * application icon, name and version, then a block of credit rows that a CreditsRoll scrolls, and
 * one button that accepts the dialog. The credit rows are built with addCreditRow into their own
 * content widget. That widget and a hidden closing label go to CreditsRoll, whose start() may hand
 * back a timer. The editor credit comes from userDisplayName, which falls back to environment
 * variables and then the home folder when the system gives no name. The size is fixed after
 * layout, so the height follows whichever rows were added.
 */
#include "ui/aboutdialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/userdisplayname.h"
#include "ui/creditsroll.h"

namespace {

// A free tr(), since nothing here is a QObject; strings are still looked up under the AboutDialog
// context for translation.
QString tr(const char* text)
{
    return QCoreApplication::translate("AboutDialog", text);
}

// Returns base grown or shrunk by the given points, e.g. a 12 pt font with 10 gives 22 pt and with
// -1 gives 11 pt. A font sized in pixels reports a point size of -1 and is returned unchanged.
QFont shiftedFont(const QFont& base, int points)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + points);
    return font;
}

} // namespace

// Takes the first non-empty source in turn: the system's answer, USER, USERNAME, then the last
// component of the home path. cleanPath drops a trailing separator so fileName is not empty, e.g.
// /home/editor/ becomes /home/editor and yields editor.
QString userDisplayNameAfter(const QString& systemName)
{
    if (!systemName.isEmpty())
        return systemName;
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    if (name.isEmpty())
        name = QFileInfo(QDir::cleanPath(QDir::homePath())).fileName();
    return name;
}

QString userDisplayName()
{
    return userDisplayNameAfter(systemUserDisplayName());
}

// Each row is a centred heading, a bold centred name and 16 px of space. With the caller's layout
// spacing at zero, that space alone separates rows. setOpenExternalLinks lets anchor markup in the
// name open in the browser. Newlines in a plain name give several lines under one heading.
void addCreditRow(QVBoxLayout* layout, const QString& heading, const QString& name)
{
    auto* headingLabel = new QLabel(heading);
    headingLabel->setAlignment(Qt::AlignHCenter);
    auto* nameLabel = new QLabel(name);
    QFont bold = nameLabel->font();
    bold.setWeight(QFont::Bold);
    nameLabel->setFont(bold);
    nameLabel->setAlignment(Qt::AlignHCenter);
    nameLabel->setOpenExternalLinks(true);
    layout->addWidget(headingLabel);
    layout->addWidget(nameLabel);
    layout->addSpacing(16);
}

QDialog* aboutDialog(QWidget* parent)
{
    // WA_DeleteOnClose makes the dialog delete itself once closed, so the caller need not keep or
    // delete the returned pointer.
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(tr("About ClipHarbour"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(40, 28, 40, 24);
    layout->setSpacing(8);

    // Scaled by the device pixel ratio so the 90x90 icon stays sharp on high-density screens. With
    // no window icon the pixmap is null, and both the icon row and its spacing are skipped.
    const QPixmap icon = QApplication::windowIcon().pixmap(QSize(90, 90), dialog->devicePixelRatioF());
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel;
        iconLabel->setObjectName(QStringLiteral("iconLabel"));
        iconLabel->setPixmap(icon);
        layout->addWidget(iconLabel, 0, Qt::AlignHCenter);
        layout->addSpacing(12);
    }

    auto* nameLabel = new QLabel(QStringLiteral("ClipHarbour"));
    QFont nameFont = shiftedFont(dialog->font(), 10);
    nameFont.setWeight(QFont::Bold);
    nameLabel->setFont(nameFont);
    nameLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(nameLabel);

    auto* versionLabel = new QLabel(tr("Version %1").arg(QStringLiteral("0.0.2")));
    versionLabel->setFont(shiftedFont(dialog->font(), -1));
    versionLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(versionLabel);
    layout->addSpacing(10);

    // Credit rows go into their own widget rather than the dialog's layout, so CreditsRoll can
    // move them as one block.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("creditsContent"));
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    addCreditRow(rows, tr("Executive Producer"), QStringLiteral("Rowan Tidewell"));
    addCreditRow(rows, tr("Assistant Producer"), QStringLiteral("Imogen Parrack"));
    addCreditRow(rows, tr("Icon Designer"), QStringLiteral("Felix Maranta"));
    // The version the program runs on, not the one it was first built against.
    addCreditRow(
        rows, tr("Production Designer"),
        QStringLiteral("<a href=\"https://www.qt.io\">Qt %1</a>, GNU LGPL v3").arg(QString::fromLatin1(qVersion())));
    addCreditRow(rows, tr("Continuity"),
                 QStringLiteral("<a href=\"https://cyan4973.github.io/xxHash/\">xxHash3</a>, BSD 2-Clause"));
    // When no name can be found at all, the Editor row is left out rather than shown with an empty
    // name.
    const QString editor = userDisplayName();
    if (!editor.isEmpty())
        addCreditRow(rows, tr("Editor"), editor);
    addCreditRow(rows, tr("Assistant Editor"), QStringLiteral("Tamsin Oakhurst"));
    // Joined with newlines so all these names sit under the one heading.
    addCreditRow(rows, tr("Test Audience"),
                 QStringList{QStringLiteral("Marguerite Fenwold"), QStringLiteral("Obi Castellane"),
                             QStringLiteral("Priya Hollingmere"), QStringLiteral("Declan Ashgrove"),
                             QStringLiteral("Saoirse Blackwater"), QStringLiteral("Tomasz Kerrigan"),
                             QStringLiteral("Yuki Penhallow"), QStringLiteral("Leontyne Marsh")}
                     .join(QLatin1Char('\n')));
    addCreditRow(rows, tr("Crafty"), QStringLiteral("The Gull & Kettle Caf\u00e9"));

    auto* disclaimer = new QLabel(tr("Made with published specifications and examination of files.\n"
                                     "No Avid source code was used in the making of this app."));
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignHCenter);
    disclaimer->setFont(shiftedFont(dialog->font(), -1));
    rows->addWidget(disclaimer);
    rows->addSpacing(10);

    // Starts hidden and is appended after every credit row. It is handed to CreditsRoll together
    // with the content.
    auto* endLabel = new QLabel(tr("You're still watching!? There's no post-credits scene..."));
    endLabel->setObjectName(QStringLiteral("endLabel"));
    endLabel->setAlignment(Qt::AlignHCenter);
    endLabel->setContentsMargins(0, 28, 0, 0);
    endLabel->setFont(shiftedFont(dialog->font(), -1));
    endLabel->hide();
    rows->addWidget(endLabel);

    auto* roll = new CreditsRoll(content, endLabel);
    roll->setObjectName(QStringLiteral("creditsRoll"));
    layout->addWidget(roll, 0, Qt::AlignHCenter);
    // start() is given the dialog and may return no timer, so the name is set only when one comes
    // back.
    if (QTimer* timer = roll->start(dialog))
        timer->setObjectName(QStringLiteral("creditsTimer"));

    layout->addSpacing(12);
    auto* buttonRow = new QHBoxLayout;
    auto* button = new QPushButton(tr("Sweet as!"));
    button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    // Equal stretches on both sides keep the button centred.
    buttonRow->addStretch(0);
    buttonRow->addWidget(button);
    buttonRow->addStretch(0);
    layout->addLayout(buttonRow);

    // The width is pinned first so adjustSize works out the height, including wrapped text, at 420
    // px. That size is then fixed so the dialog cannot be resized.
    dialog->setFixedWidth(420);
    dialog->adjustSize();
    dialog->setFixedSize(dialog->size());
    return dialog;
}
