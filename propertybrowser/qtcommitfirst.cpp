#include "propertybrowser/qtcommitfirst_p.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVariant>

namespace {

// Set on a spin box whose text stays as it is when interpreted (a cleared one):
// it is not taken for typed text again.
const char kSettledText[] = "_q_settledText";

QLineEdit *editOf(const QAbstractSpinBox *spinBox)
{
    return spinBox->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

template <class SpinBox>
QString withAffixes(const SpinBox *spinBox, QString number)
{
    if (!spinBox->isGroupSeparatorShown())
        number.remove(spinBox->locale().groupSeparator());
    return spinBox->prefix() + number + spinBox->suffix();
}

// The text the standard spin boxes show for their value; `known` is false for
// other kinds.
QString textOfValue(const QAbstractSpinBox *spinBox, bool *known)
{
    *known = true;
    if (const auto *ints = qobject_cast<const QSpinBox *>(spinBox)) {
        if (ints->value() == ints->minimum() && !ints->specialValueText().isEmpty())
            return ints->specialValueText();
        const int base = ints->displayIntegerBase();
        const qint64 value = ints->value();
        return base == 10 ? withAffixes(ints, ints->locale().toString(ints->value()))
                          : withAffixes(ints, (value < 0 ? QStringLiteral("-") : QString())
                                                  + QString::number(qAbs(value), base));
    }
    if (const auto *doubles = qobject_cast<const QDoubleSpinBox *>(spinBox)) {
        if (doubles->value() == doubles->minimum() && !doubles->specialValueText().isEmpty())
            return doubles->specialValueText();
        return withAffixes(doubles, doubles->locale().toString(doubles->value(), 'f', doubles->decimals()));
    }
    if (const auto *times = qobject_cast<const QDateTimeEdit *>(spinBox)) {
        if (times->dateTime() == times->minimumDateTime() && !times->specialValueText().isEmpty())
            return times->specialValueText();
        return times->locale().toString(times->dateTime(), times->displayFormat());
    }
    *known = false;
    return QString();
}

// Text typed into a spin box and not yet interpreted: its line edit is marked
// modified by typing, but a validator's fix-up unmarks it, so the text is also
// held against the one the value shows. Text it interpreted already it
// interprets to the same value.
bool holdsTypedText(const QAbstractSpinBox *spinBox)
{
    const QLineEdit *edit = editOf(spinBox);
    if (!edit)
        return false;
    if (edit->isModified())
        return true;
    bool known = false;
    const QString shown = textOfValue(spinBox, &known);
    const QString text = edit->displayText();
    return known && text != shown && text != spinBox->property(kSettledText).toString();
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
    if (auto *spinBox = qobject_cast<QAbstractSpinBox *>(widget))
        qtInterpretTypedText(spinBox);
}

void qtInterpretTypedText(QAbstractSpinBox *spinBox)
{
    // Unmarked first: a handler that looks again finds it committed.
    const QPointer<QAbstractSpinBox> committing = spinBox;
    QLineEdit *edit = editOf(spinBox);
    if (edit)
        edit->setModified(false);
    spinBox->setProperty(kSettledText, QVariant());
    spinBox->interpretText();
    if (committing && edit && holdsTypedText(committing))
        committing->setProperty(kSettledText, edit->displayText());
}
