#include "propertybrowser/qtcommitfirst_p.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>

namespace {

QLineEdit *editOf(const QAbstractSpinBox *spinBox)
{
    return spinBox->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

// Its line edit is marked modified by typing and unmarked whenever the spin box
// shows a value; text it interpreted already it interprets to the same value.
bool holdsTypedText(const QAbstractSpinBox *spinBox)
{
    const QLineEdit *edit = editOf(spinBox);
    return edit && edit->isModified();
}

} // namespace

QWidget *qtFocusInside(const QWidget *widget)
{
    QWidget *focus = QApplication::focusWidget();
    return widget && focus && (focus == widget || widget->isAncestorOf(focus)) ? focus : nullptr;
}

QAbstractSpinBox *qtSpinBoxWithTypedText(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (auto *spinBox = qobject_cast<QAbstractSpinBox *>(const_cast<QWidget *>(widget));
        spinBox && holdsTypedText(spinBox))
        return spinBox;
    const QList<QAbstractSpinBox *> inside = widget->findChildren<QAbstractSpinBox *>();
    for (QAbstractSpinBox *spinBox : inside) {
        if (holdsTypedText(spinBox))
            return spinBox;
    }
    return nullptr;
}

QWidget *qtUncommittedIn(const QWidget *area, bool typed)
{
    if (QWidget *focus = qtFocusInside(area))
        return focus;
    return typed ? qtSpinBoxWithTypedText(area) : nullptr;
}

void qtCommitNow(QWidget *widget, QWidget *focusTo)
{
    if (widget == QApplication::focusWidget()) {
        if (focusTo && focusTo->isEnabled() && focusTo->isVisible() && focusTo->focusPolicy() != Qt::NoFocus)
            focusTo->setFocus();
        if (widget == QApplication::focusWidget())
            widget->clearFocus();
        return;
    }
    auto *spinBox = qobject_cast<QAbstractSpinBox *>(widget);
    if (!spinBox)
        return;
    // Unmarked first: a handler that looks again finds it committed.
    if (QLineEdit *edit = editOf(spinBox))
        edit->setModified(false);
    spinBox->interpretText();
}
