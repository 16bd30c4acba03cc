// Keys as a keyboard sends them. A modifier's press and release are events of
// their own; a shortcut is its key pressed and released while the modifier is
// held; Shift+Tab comes as Backtab with Shift held; a digit may come with Shift
// held, as on layouts whose digits are shifted. An event's modifiers are those
// held once it happened, so nothing stays held after a stroke.
//
// Through the window, each event goes where the platform would deliver it: to
// the widget holding the focus at that moment, after Qt's shortcut override,
// with the event loop turning between events. Straight to a widget, it goes to
// that widget whether or not it has the focus, as an input method, a test or an
// accessibility tool sends keys.
#pragma once

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QStringList>
#include <QTest>
#include <QWindow>

enum class Stroke { Digit, ShiftedDigit, Modifier, SelectAll, SelectToStart, Tab, Backtab, Enter, Escape };

struct KeyStroke
{
    Stroke stroke;
    // The digit of a digit, the key of a modifier.
    int key = 0;

    // Enter, Tab and Backtab commit what the editor with the focus holds.
    bool commits() const { return stroke == Stroke::Tab || stroke == Stroke::Backtab || stroke == Stroke::Enter; }
    bool moves() const { return stroke == Stroke::Tab || stroke == Stroke::Backtab; }
    // Typing: what neither commits nor reverts.
    bool types() const { return !commits() && stroke != Stroke::Escape; }

    QString name() const
    {
        switch (stroke) {
        case Stroke::Digit:
            return QString::number(key);
        case Stroke::ShiftedDigit:
            return QStringLiteral("Shift+%1").arg(key);
        case Stroke::Modifier:
            return key == Qt::Key_Shift ? QStringLiteral("Shift") : key == Qt::Key_Control ? QStringLiteral("Ctrl")
                                                                                         : QStringLiteral("Alt");
        case Stroke::SelectAll:
            return QStringLiteral("Ctrl+A");
        case Stroke::SelectToStart:
            return QStringLiteral("Shift+Home");
        case Stroke::Tab:
            return QStringLiteral("Tab");
        case Stroke::Backtab:
            return QStringLiteral("Shift+Tab");
        case Stroke::Enter:
            return QStringLiteral("Enter");
        case Stroke::Escape:
            return QStringLiteral("Escape");
        }
        return QString();
    }
};

inline QString strokeNames(const QList<KeyStroke> &strokes)
{
    QStringList names;
    for (const KeyStroke &s : strokes)
        names << s.name();
    return names.join(QLatin1Char(' '));
}

struct KeyEventOf
{
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// The events of a stroke, in the order a keyboard sends them.
inline QList<KeyEventOf> eventsOf(const KeyStroke &s)
{
    const auto held = [](int modifier, int key, Qt::KeyboardModifiers modifiers, const QString &text) {
        return QList<KeyEventOf>{{QEvent::KeyPress, modifier, modifiers, QString()},
                                 {QEvent::KeyPress, key, modifiers, text},
                                 {QEvent::KeyRelease, key, modifiers, text},
                                 {QEvent::KeyRelease, modifier, Qt::NoModifier, QString()}};
    };
    const auto plain = [](int key, const QString &text) {
        return QList<KeyEventOf>{{QEvent::KeyPress, key, Qt::NoModifier, text},
                                 {QEvent::KeyRelease, key, Qt::NoModifier, text}};
    };
    switch (s.stroke) {
    case Stroke::Digit:
        return plain(Qt::Key_0 + s.key, QString::number(s.key));
    case Stroke::ShiftedDigit:
        return held(Qt::Key_Shift, Qt::Key_0 + s.key, Qt::ShiftModifier, QString::number(s.key));
    case Stroke::Modifier: {
        const Qt::KeyboardModifiers modifier = s.key == Qt::Key_Shift     ? Qt::ShiftModifier
                                               : s.key == Qt::Key_Control ? Qt::ControlModifier
                                                                          : Qt::AltModifier;
        return {{QEvent::KeyPress, s.key, modifier, QString()}, {QEvent::KeyRelease, s.key, Qt::NoModifier, QString()}};
    }
    case Stroke::SelectAll:
        return held(Qt::Key_Control, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
    case Stroke::SelectToStart:
        return held(Qt::Key_Shift, Qt::Key_Home, Qt::ShiftModifier, QString());
    case Stroke::Tab:
        return plain(Qt::Key_Tab, QStringLiteral("\t"));
    case Stroke::Backtab:
        return held(Qt::Key_Shift, Qt::Key_Backtab, Qt::ShiftModifier, QString());
    case Stroke::Enter:
        return plain(Qt::Key_Return, QStringLiteral("\r"));
    case Stroke::Escape:
        return plain(Qt::Key_Escape, QString(QChar(0x1b)));
    }
    return {};
}

// Mostly typing: digits, modifiers alone and shortcuts that select.
inline KeyStroke typingStroke(QRandomGenerator &rng)
{
    const int roll = int(rng.bounded(20));
    if (roll < 8)
        return {Stroke::Digit, int(rng.bounded(10))};
    if (roll < 11)
        return {Stroke::ShiftedDigit, int(rng.bounded(10))};
    if (roll < 15) {
        static const int modifiers[] = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt};
        return {Stroke::Modifier, modifiers[rng.bounded(3)]};
    }
    return {roll < 17 ? Stroke::SelectAll : Stroke::SelectToStart, 0};
}

// Typing, now and then Tab or Shift+Tab and more typing, then Enter, Escape or
// nothing.
inline QList<KeyStroke> drawStrokes(QRandomGenerator &rng)
{
    QList<KeyStroke> out;
    const auto typing = [&](int least, int most) {
        const int n = least + int(rng.bounded(quint32(most - least + 1)));
        for (int i = 0; i < n; ++i)
            out << typingStroke(rng);
    };
    typing(1, 5);
    if (rng.bounded(5) < 2) {
        out << KeyStroke{rng.bounded(2) == 0 ? Stroke::Tab : Stroke::Backtab};
        typing(0, 4);
    }
    const int end = int(rng.bounded(20));
    if (end < 10)
        out << KeyStroke{Stroke::Enter};
    else if (end < 13)
        out << KeyStroke{Stroke::Escape};
    return out;
}

// One event through the window, then the event loop's turn.
inline void sendThroughWindow(QWindow *window, const KeyEventOf &e)
{
    qt_handleKeyEvent(window, e.type, e.key, e.modifiers, e.text);
    QCoreApplication::processEvents();
}

// One event straight to the widget; Qt passes what it ignores to its parents.
inline void sendStraight(QWidget *widget, const KeyEventOf &e)
{
    QKeyEvent event(e.type, e.key, e.modifiers, e.text);
    QCoreApplication::sendEvent(widget, &event);
}

// A spin box like an editor, in no window, given the same keys: the text the
// editor should show after them and the value it should commit. Qt's own
// validation, fix-up and range apply.
class SpinBoxModel
{
public:
    explicit SpinBoxModel(const QSpinBox *editor)
    {
        m_box.setRange(editor->minimum(), editor->maximum());
        m_box.setSingleStep(editor->singleStep());
        m_box.setCorrectionMode(editor->correctionMode());
        m_box.setKeyboardTracking(editor->keyboardTracking());
        m_box.setValue(editor->value());
        const QLineEdit *from = editOf(editor);
        QLineEdit *to = editOf(&m_box);
        to->setText(from->text());
        if (from->hasSelectedText()) {
            const int start = from->selectionStart();
            const int length = from->selectedText().size();
            // The cursor stays at the end where it was.
            if (from->cursorPosition() == start)
                to->setSelection(start + length, -length);
            else
                to->setSelection(start, length);
        } else {
            to->setCursorPosition(from->cursorPosition());
        }
    }

    void send(const KeyEventOf &e) { sendStraight(&m_box, e); }
    QString text() const { return m_box.text(); }
    // What the editor commits as it reads its text (Enter, or losing the focus).
    int committed()
    {
        m_box.interpretText();
        return m_box.value();
    }

    static QLineEdit *editOf(const QAbstractSpinBox *box)
    {
        return box->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    }

private:
    QSpinBox m_box;
};
