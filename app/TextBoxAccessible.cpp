/*
 * Answers a screen reader's queries and edits straight from the QLineEdit, keeping no copy of
 * text, caret or selection. Callers obtain the two text interfaces through interface_cast and then
 * pass half-open character ranges, which the methods turn into the start and length that QString
 * and QLineEdit expect. offsetAtPoint inverts characterRect, so both work in screen coordinates.
 */
#include "TextBoxAccessible.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>

TextBoxAccessible::TextBoxAccessible(QLineEdit *box)
    : QAccessibleWidget(box, QAccessible::EditableText)
{
}

QLineEdit *TextBoxAccessible::box() const
{
    // The cast holds because the constructor accepts nothing but a QLineEdit.
    return static_cast<QLineEdit *>(widget());
}

QString TextBoxAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return box()->text();
    return QAccessibleWidget::text(kind);
}

QAccessible::State TextBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !box()->isReadOnly();
    state.readOnly = box()->isReadOnly();
    state.selectableText = true;
    return state;
}

void *TextBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each interface is a separate base at its own address, so the pointer is cast to that base
    // before it becomes void; the caller casts it straight back.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString TextBoxAccessible::text(int startOffset, int endOffset) const
{
    if (startOffset > endOffset)
        return {};
    return box()->text().mid(startOffset, endOffset - startOffset);
}

int TextBoxAccessible::characterCount() const
{
    return int(box()->text().size());
}

// The box has one line: the whole text.
QString TextBoxAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundary, int *startOffset, int *endOffset) const
{
    if (boundary == QAccessible::LineBoundary) {
        *startOffset = 0;
        *endOffset = characterCount();
        return box()->text();
    }
    return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
}

// One font and colour for the whole text: one run without attributes.
QString TextBoxAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

int TextBoxAccessible::cursorPosition() const
{
    return box()->cursorPosition();
}

void TextBoxAccessible::setCursorPosition(int position)
{
    box()->setCursorPosition(position);
}

int TextBoxAccessible::selectionCount() const
{
    return box()->hasSelectedText() ? 1 : 0;
}

void TextBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !box()->hasSelectedText())
        return;
    *startOffset = box()->selectionStart();
    *endOffset = box()->selectionEnd();
}

void TextBoxAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextBoxAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        box()->deselect();
}

// QLineEdit wants a length, not an end: offsets 2 and 5 select three characters from index 2.
void TextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        box()->setSelection(startOffset, endOffset - startOffset);
}

// From the font, placed as the box aligns its text: exact while the text
// fits the box, which then does not scroll it.
QRect TextBoxAccessible::characterRect(int offset) const
{
    const QLineEdit *const line = box();
    const QString shown = line->text();
    // The caret position after the last character has no rectangle: nine characters have offsets 0
    // to 8.
    if (offset < 0 || offset >= shown.size())
        return {};
    const QFontMetrics metrics(line->font());
    const int frame
        = line->hasFrame() ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    // Qt's boxes keep 2 pixels between the frame and the text.
    const QRect area = line->rect()
                           .marginsRemoved(line->textMargins())
                           .adjusted(frame + 2, frame, -frame - 2, -frame);
    const int width = metrics.horizontalAdvance(shown);
    int left = area.left();
    if (line->alignment() & Qt::AlignHCenter)
        left += (area.width() - width) / 2;
    else if (line->alignment() & Qt::AlignRight)
        left = area.right() - width;
    const QRect local(left + metrics.horizontalAdvance(shown.left(offset)),
        area.center().y() - metrics.height() / 2, metrics.horizontalAdvance(shown.at(offset)),
        metrics.height());
    return QRect(line->mapToGlobal(local.topLeft()), local.size());
}

// The character drawn there, or -1 where there is none. (The box's own
// cursorPositionAt gives the nearest gap between characters instead.)
int TextBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    for (int offset = 0; offset < characterCount(); ++offset)
        if (characterRect(offset).contains(point))
            return offset;
    return -1;
}

void TextBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // Showing the end first and the start last favours the start when both do not fit; the caret
    // is left at startIndex.
    box()->setCursorPosition(endIndex);
    box()->setCursorPosition(startIndex);
}

void TextBoxAccessible::deleteText(int startOffset, int endOffset)
{
    box()->setText(box()->text().remove(startOffset, endOffset - startOffset));
}

void TextBoxAccessible::insertText(int offset, const QString &text)
{
    box()->setText(box()->text().insert(offset, text));
}

void TextBoxAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    // Equal offsets remove nothing, so the text is only inserted.
    box()->setText(box()->text().replace(startOffset, endOffset - startOffset, text));
}
