/*
 * Paints one folder of a rebalance plan by hand rather than with child widgets: a bold title with
 * markers, a rounded bar, the counts and a dimmer change line, all measured from contentRect() and
 * the card's fonts. setFromPlan() stores the start count and the projected count.
 * setCurrentCount() moves the live count during a run, and commit() makes the projected count
 * current and drops the change line. Each of these schedules a repaint when something changes.
 * barRect() computes the same bar rectangle that paintEvent draws.
 */
#include "ui/rebalance/foldercard.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

#include "core/avidnames.h"
#include "core/numberlocale.h"

namespace {

// The bar is full at Avid's limit and warns from there on.
constexpr int fullScale = avidFolderFileLimit;
// The bar colour is picked on the larger of the current and projected counts: green below
// orangeFrom, orange from it, red from redFrom.
constexpr int orangeFrom = folderNearlyFullCount;
constexpr int redFrom = 4800;
// Numbered folders get the warning marker in their title from this count on.
constexpr int warnFrom = avidFolderFileLimit;

QColor statusColour(int high)
{
    // Red is tested before orange, so red wins whenever both thresholds are passed.
    if (high >= redFrom)
        return QColor(255, 59, 48);
    if (high >= orangeFrom)
        return QColor(255, 149, 0);
    return QColor(52, 199, 89);
}

QPixmap hatchTexture(const QColor& colour)
{
    // An 8x8 tile with one corner-to-corner stroke; used as a brush it repeats into diagonal
    // stripes across the hatched part of the bar.
    QPixmap texture(8, 8);
    texture.fill(Qt::transparent);
    QPainter painter(&texture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawLine(QPointF(0, 8), QPointF(8, 0));
    return texture;
}

int scaledWidth(int width, int count)
{
    // Example with a 200-pixel bar: a count of half of fullScale gives 100. A count above
    // fullScale clamps to 200 and a negative one to 0, and int() truncates any fraction.
    return int(width * std::clamp(count / double(fullScale), 0.0, 1.0));
}

QRect contentRect(const QRect& card)
{
    // The inset is 12 pixels left and right and 10 top and bottom. barRect() and paintEvent both
    // measure from it, so the two agree.
    return card.adjusted(12, 10, -12, -10);
}

QFont titleFontOf(const QFont& cardFont)
{
    // barRect() and paintEvent both derive the title font here, so the bar lands directly under
    // the drawn title.
    QFont titleFont = cardFont;
    titleFont.setWeight(QFont::Bold);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 1);
    return titleFont;
}

} // namespace

FolderCard::FolderCard(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("folderCard"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral(
        "QFrame#folderCard { border: 1px solid palette(mid); border-radius: 6px; background: palette(base); }"));
    // The fixed height matches the 100 returned by sizeHint() and minimumSizeHint().
    setFixedHeight(100);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

FolderCard::~FolderCard() = default;

void FolderCard::setFromPlan(const RebalanceFolder& folder)
{
    title = folder.name;
    numbered = folder.isNumbered;
    isNew = folder.isNew;
    committed = false;
    currentCount = folder.mxfCount;
    startCount = folder.mxfCount;
    // Example: 4,900 files with 300 moving in and 150 moving out projects 5,050.
    projectedCount = folder.mxfCount + folder.inCount - folder.outCount;
    update();
}

void FolderCard::setCurrentCount(int count)
{
    // Repeated live reports of the same count cause no repaint.
    if (count == currentCount)
        return;
    currentCount = count;
    update();
}

void FolderCard::commit()
{
    // Current and projected become equal, so the hatched stretch vanishes, and committed blanks
    // the change line.
    currentCount = projectedCount;
    committed = true;
    update();
}

QSize FolderCard::sizeHint() const
{
    return QSize(200, 100);
}

QSize FolderCard::minimumSizeHint() const
{
    return QSize(200, 100);
}

QRect FolderCard::barRect() const
{
    const QRect content = contentRect(rect());
    // The bar starts 6 pixels below one line height of the title font.
    const int barY = content.top() + QFontMetrics(titleFontOf(font()), this).height() + 6;
    return QRect(content.left(), barY, content.width(), 14);
}

QString FolderCard::titleText() const
{
    QString text = title;
    // The warning marker shows when either count reaches warnFrom, and only for numbered folders.
    // The new-folder marker is prepended afterwards, so it ends up first.
    if (numbered && std::max(currentCount, projectedCount) >= warnFrom)
        text.prepend(QStringLiteral("\u26A0\uFE0F "));
    if (isNew)
        text.prepend(QStringLiteral("\U0001F195 "));
    return text;
}

QString FolderCard::countsText() const
{
    const QLocale& locale = numberLocale();
    // The arrow form appears only while the counts differ; after commit() just the single count
    // remains.
    if (numbered && currentCount != projectedCount)
        return QStringLiteral("%1 \u2192 %2").arg(locale.toString(currentCount), locale.toString(projectedCount));
    return locale.toString(currentCount);
}

QString FolderCard::changeText() const
{
    // A committed card has no change line, and paintEvent returns before drawing one.
    if (committed)
        return QString();
    if (!numbered)
        return tr("out of scope");
    if (projectedCount == startCount)
        return tr("no change");
    // The plural form comes from the translation; the number is grouped like
    // every other count on the card.
    const bool more = projectedCount > startCount;
    // The magnitude is always positive; the sign comes from which of the two translated texts is
    // used.
    const int change = more ? projectedCount - startCount : startCount - projectedCount;
    QString text = more ? tr("+%n file(s)", nullptr, change) : tr("\u2212%n file(s)", nullptr, change);
    const QString plain = QString::number(change);
    // The first occurrence of the ungrouped digits is swapped for the locale's grouped form, for
    // example "+1200 files" becoming "+1,200 files" under an English locale. A translation without
    // the digits leaves at at -1 and the text unchanged.
    const qsizetype at = text.indexOf(plain);
    if (at >= 0)
        text.replace(at, plain.size(), numberLocale().toString(change));
    return text;
}

void FolderCard::paintEvent(QPaintEvent* event)
{
    // The styled frame with its rounded border is painted first, and the content goes over it.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRect content = contentRect(rect());
    const QColor textColour = palette().color(QPalette::WindowText);

    const QFont titleFont = titleFontOf(font());
    const QFontMetrics titleMetrics(titleFont, this);
    painter.setFont(titleFont);
    painter.setPen(textColour);
    painter.drawText(QRect(content.left(), content.top(), content.width(), titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(titleText(), Qt::ElideRight, content.width()));

    const QRect bar = barRect();
    const int barY = bar.top();
    // Unnumbered folders leave the bar area blank, but the counts line below still uses its
    // position.
    if (numbered) {
        painter.setPen(Qt::NoPen);
        QColor track = textColour;
        track.setAlpha(70);
        painter.setBrush(track);
        painter.drawRoundedRect(bar, 4, 4);

        // The bar is solid up to the smaller count and hatched from there to the larger one, so a
        // folder losing files hatches what will leave and one gaining files hatches what will
        // arrive.
        const int low = std::min(currentCount, projectedCount);
        const int high = std::max(currentCount, projectedCount);
        const int solid = scaledWidth(bar.width(), low);
        const int hatched = scaledWidth(bar.width(), high);
        const QColor colour = statusColour(high);

        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(bar), 4, 4);
        // Clipping to the rounded track keeps the square fills from poking past its rounded ends.
        painter.setClipPath(clip, Qt::ReplaceClip);
        if (solid > 0) {
            const QRect part(bar.x(), bar.y(), solid, bar.height());
            QLinearGradient fill(part.topLeft(), part.bottomLeft());
            fill.setColorAt(0, colour.lighter(140));
            fill.setColorAt(0.45, colour);
            fill.setColorAt(1, colour.darker(115));
            painter.fillRect(part, fill);
            // The gloss covers the top half of the solid part and fades from translucent white to
            // clear.
            const QRect gloss(bar.x(), bar.y(), solid, bar.height() / 2);
            QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
            shine.setColorAt(0, QColor(255, 255, 255, 110));
            shine.setColorAt(1, QColor(255, 255, 255, 0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(shine);
            painter.drawRect(gloss);
        }
        // The hatch is drawn only where the larger count reaches further than the smaller one
        // after truncation to whole pixels.
        if (hatched > solid)
            painter.fillRect(QRect(bar.x() + solid, bar.y(), hatched - solid, bar.height()),
                             QBrush(hatchTexture(colour)));
        painter.restore();
    }

    const QFontMetrics metrics(font());
    painter.setFont(font());
    painter.setPen(textColour);
    // The counts line sits 22 pixels below the bar's top, which leaves 8 pixels under the 14-pixel
    // bar.
    painter.drawText(QRect(content.left(), barY + 22, content.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, countsText());

    if (committed)
        return;
    QFont changeFont = font();
    // The change line uses a font one point smaller than the card's, but never below 8 points.
    changeFont.setPointSizeF(std::max(changeFont.pointSizeF() - 1, 8.0));
    const QFontMetrics changeMetrics(changeFont);
    QColor changeColour = textColour;
    changeColour.setAlpha(160);
    painter.setFont(changeFont);
    painter.setPen(changeColour);
    painter.drawText(QRect(content.left(), barY + 22 + metrics.height() + 2, content.width(), changeMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     changeMetrics.elidedText(changeText(), Qt::ElideRight, content.width()));
}
