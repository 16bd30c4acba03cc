#include "browserkinds.h"
#include "connectwarningguard.h"
#include "modaldriver.h"

#include "propertybrowser/extended/qtbuttonpropertybrowser.h"
#include "propertybrowser/extended/qtgroupboxpropertybrowser.h"
#include "propertybrowser/extended/qtvarianteditorfactory.h"
#include "propertybrowser/extended/qtvariantproperty.h"
#include "propertybrowser/qttreepropertybrowser.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QHBoxLayout>

#include <cstdio>
#include <functional>

namespace {

// A variant factory that names every editor it makes after its property, so that
// a test can tell whose editor holds the focus in any browser.
class NamingFactory : public QtVariantEditorFactory
{
protected:
    QWidget *createEditor(QtVariantPropertyManager *manager, QtProperty *property, QWidget *parent) override
    {
        QWidget *editor = QtVariantEditorFactory::createEditor(manager, property, parent);
        if (editor)
            editor->setObjectName(QStringLiteral("editor:") + property->propertyName());
        return editor;
    }
};

// Keys as a keyboard sends them, through the window: a modifier's press and
// release are events of their own, and each event goes where Qt routes it, to
// the widget that holds the focus at that moment.
class Keyboard
{
public:
    explicit Keyboard(QWidget *window) : m_window(window) {}

    void press(Qt::Key key, const QString &text = QString())
    {
        qt_handleKeyEvent(m_window->windowHandle(), QEvent::KeyPress, key, m_held, text);
        m_held |= modifierOf(key);
    }
    void release(Qt::Key key, const QString &text = QString())
    {
        qt_handleKeyEvent(m_window->windowHandle(), QEvent::KeyRelease, key, m_held, text);
        m_held &= ~modifierOf(key);
    }

private:
    static Qt::KeyboardModifiers modifierOf(Qt::Key key)
    {
        switch (key) {
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Alt:
            return Qt::AltModifier;
        default:
            return Qt::NoModifier;
        }
    }

    QWidget *m_window;
    Qt::KeyboardModifiers m_held;
};

} // namespace

// What a person does in an editor of each kind, in each browser: types, then
// presses a key or clicks elsewhere, then types on and presses Enter. Checked
// after every key: each property's value and whose widget holds the focus.
class TstKeyboardEditing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void typingThenAKey_data();
    void typingThenAKey();
};

namespace {

// The tree, edited beside the two grid browsers on the same manager in one window.
constexpr int TreeBesideGrids = 3;
const char *pageName(int kind) { return kind == TreeBesideGrids ? "tree beside grids" : kindName(kind); }

// One browser of the kind in a window of its own, or the tree beside the grids, a
// variant manager and factory, and a second window to give the focus to.
struct Page
{
    explicit Page(int kind)
    {
        auto *layout = new QHBoxLayout(&window);
        const auto make = [&](int made) {
            QtAbstractPropertyBrowser *shown = nullptr;
            if (made == Tree)
                shown = new QtTreePropertyBrowser(&window);
            else if (made == Button)
                shown = new QtButtonPropertyBrowser(&window);
            else
                shown = new QtGroupBoxPropertyBrowser(&window);
            shown->setObjectName(QLatin1String(kindName(made)));
            shown->setFactoryForManager(&manager, &factory);
            layout->addWidget(shown);
            browsers << shown;
        };
        if (kind == TreeBesideGrids) {
            for (const int made : {Tree, Button, GroupBox})
                make(made);
        } else {
            make(kind);
        }
        browser = browsers.first();
        // An editor of each kind, each editor's neighbours with editors of their
        // own where the tree lets Tab reach them.
        const auto add = [this](int type, const char *name, const QVariant &value, const char *names = nullptr) {
            QtVariantProperty *p = manager.addProperty(type, QLatin1String(name));
            if (names)
                p->setAttribute(QLatin1String(names), QStringList{"Red", "Green", "Blue"});
            if (value.isValid())
                p->setValue(value);
            for (QtAbstractPropertyBrowser *shown : qAsConst(browsers))
                shown->addProperty(p);
        };
        add(QVariant::Int, "Int", 5);
        add(QVariant::Double, "Double", 1.5);
        add(QVariant::String, "String", QStringLiteral("abc"));
        add(QtVariantPropertyManager::enumTypeId(), "Enum", QVariant(), "enumNames");
        add(QVariant::Bool, "Bool", false);
        {
            QtVariantProperty *p = manager.addProperty(QtVariantPropertyManager::flagTypeId(), QStringLiteral("Flag"));
            p->setAttribute(QStringLiteral("flagNames"), QStringList{"A", "B"});
            for (QtAbstractPropertyBrowser *shown : qAsConst(browsers))
                shown->addProperty(p);
        }
        add(QVariant::Date, "Date", QDate(2020, 1, 15));
        add(QVariant::Time, "Time", QTime(10, 20, 30));
        add(QVariant::DateTime, "DateTime", QDateTime(QDate(2020, 1, 15), QTime(10, 20, 30)));
        add(QVariant::KeySequence, "Keys", QVariant());
        add(QVariant::Char, "Char", QChar('a'));
        add(QVariant::Color, "Color", QColor(Qt::red));
        add(QVariant::Font, "Font", QFont(QStringLiteral("DejaVu Serif"), 10));
        add(QVariant::Size, "Size", QSize(640, 480));
        add(QVariant::Int, "Last", 9);
        // The button browser shows sub-properties only below an expanded row.
        for (QtAbstractPropertyBrowser *shown : qAsConst(browsers)) {
            if (auto *buttons = qobject_cast<QtButtonPropertyBrowser *>(shown)) {
                QList<QtBrowserItem *> items = buttons->topLevelItems();
                for (int i = 0; i < items.size(); ++i) {
                    buttons->setExpanded(items.at(i), true);
                    items << items.at(i)->children();
                }
            }
        }
        window.resize(500 * browsers.size(), 1400);
        other.resize(100, 100);
        other.move(600, 0);
    }

    // Every top-level property's value by name. A part's value shows in its
    // parent's, and the parts of a font hold what the font dialog made of the
    // fonts installed.
    QMap<QString, QString> values() const
    {
        QMap<QString, QString> out;
        for (const QtBrowserItem *item : browser->topLevelItems())
            out.insert(item->property()->propertyName(), item->property()->valueText());
        return out;
    }

    // Whose widget holds the focus: a property's name for its editor, "view" for
    // the tree's view, "expand X" for the button browser's button of X, or "none";
    // beside the grids, one of a grid's is named with the grid's kind first.
    QString focusOwner() const
    {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return QStringLiteral("none");
        QString owner = QStringLiteral("widget ") + QLatin1String(focus->metaObject()->className());
        if (qobject_cast<QTreeWidget *>(focus))
            owner = QStringLiteral("view");
        else if (auto *button = qobject_cast<QToolButton *>(focus))
            owner = QStringLiteral("expand ") + button->text();
        bool named = false;
        for (QWidget *w = focus; w; w = w->parentWidget()) {
            if (!named && w->objectName().startsWith(QLatin1String("editor:"))) {
                owner = w->objectName().mid(7);
                named = true;
            }
            auto *shown = qobject_cast<QtAbstractPropertyBrowser *>(w);
            if (shown && browsers.contains(shown))
                return shown == browser ? owner : w->objectName() + QLatin1Char(' ') + owner;
        }
        return owner;
    }

    // The kind of the property's editor, by the property's name (the first of the
    // name): what a person types into it.
    QString kindOf(const QString &name) const
    {
        static const QMap<int, QString> kinds{
            {QVariant::Int, "Int"},       {QVariant::Double, "Double"},     {QVariant::String, "String"},
            {QVariant::Bool, "Bool"},     {QVariant::Date, "Date"},         {QVariant::Time, "Time"},
            {QVariant::DateTime, "DateTime"}, {QVariant::KeySequence, "Keys"}, {QVariant::Char, "Char"},
            {QVariant::Color, "Color"},   {QVariant::Font, "Font"}};
        const QSet<QtProperty *> all = manager.properties();
        for (QtProperty *p : all) {
            if (p->propertyName() != name)
                continue;
            const int type = manager.propertyType(p);
            return type == QtVariantPropertyManager::enumTypeId() ? QStringLiteral("Enum") : kinds.value(type);
        }
        return QString();
    }

    // The shown editor of the property in the browser edited.
    QWidget *editorOf(const QString &name) const
    {
        const QList<QWidget *> all = browser->findChildren<QWidget *>(QStringLiteral("editor:") + name);
        for (QWidget *w : all) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }

    QtVariantPropertyManager manager;
    NamingFactory factory;
    QWidget window;
    QWidget other;
    QList<QtAbstractPropertyBrowser *> browsers;
    // The one edited.
    QtAbstractPropertyBrowser *browser = nullptr;
};

// QUILL_KEYS_RECORD=1 prints every case's trace as a line of the expected
// traces instead of checking it, for a change that means them to change.
bool recording() { return qEnvironmentVariableIntValue("QUILL_KEYS_RECORD") == 1; }

// A person at the keyboard and mouse, and what the page showed after each of
// their keys: "key: focus owner" and the values that changed with it.
class Person
{
public:
    explicit Person(Page &page) : m_page(page), m_keyboard(&page.window)
    {
        m_page.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&m_page.window));
        m_view = page.browser->findChild<QTreeWidget *>();
        m_before = page.values();
    }

    // Opens the editor as a person does: a click on the value in the tree; in a
    // grid the focus tabbed into it. The text in it is then selected, as an item
    // view selects it in the editors it opens.
    void open(const QString &name)
    {
        if (m_view) {
            click(name);
        } else {
            QWidget *editor = m_page.editorOf(name);
            QVERIFY(editor);
            editor->setFocus(Qt::TabFocusReason);
            if (auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
                edit->selectAll();
            else if (auto *spin = qobject_cast<QSpinBox *>(QApplication::focusWidget()))
                spin->selectAll();
            else if (auto *spin = qobject_cast<QDoubleSpinBox *>(QApplication::focusWidget()))
                spin->selectAll();
        }
        note(QStringLiteral("open"));
    }

    // A click on the property's value: the tree's cell, a grid's editor.
    void click(const QString &name)
    {
        QPoint at;
        QWidget *in = nullptr;
        if (m_view) {
            const QList<QTreeWidgetItem *> rows = m_view->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
            QVERIFY(!rows.isEmpty());
            const QRect cell = m_view->visualItemRect(rows.first());
            at = QPoint(m_view->header()->sectionViewportPosition(1) + 20, cell.center().y());
            in = m_view->viewport();
        } else {
            QWidget *editor = m_page.editorOf(name);
            QVERIFY(editor);
            in = editor;
            while (in->focusProxy())
                in = in->focusProxy();
            at = QPoint(5, in->height() / 2);
        }
        QTest::mouseClick(m_page.window.windowHandle(), Qt::LeftButton, {}, in->mapTo(&m_page.window, at));
    }

    void key(Qt::Key k, const QString &text, const QString &name)
    {
        m_keyboard.press(k, text);
        m_keyboard.release(k, text);
        note(name);
    }

    // A modifier's press and release, and a key while it is held (none for Key_unknown).
    void chord(Qt::Key modifier, Qt::Key k, const QString &name)
    {
        const QString held = modifier == Qt::Key_Shift ? QStringLiteral("Shift") : modifier == Qt::Key_Control
                                                                                       ? QStringLiteral("Ctrl")
                                                                                       : QStringLiteral("Alt");
        m_keyboard.press(modifier);
        note(held + QLatin1String(" down"));
        if (k != Qt::Key_unknown)
            key(k, k == Qt::Key_A ? QStringLiteral("\x01") : QString(), name);
        m_keyboard.release(modifier);
        note(held + QLatin1String(" up"));
    }

    // What a person types into the editor that holds the focus: the first or the
    // second input of its kind; a dialog's button is pressed with Space and a value
    // chosen in the dialog.
    void typeInto(bool second)
    {
        const QString kind = m_page.kindOf(m_page.focusOwner());
        if (kind == QLatin1String("Color") || kind == QLatin1String("Font")) {
            const bool colour = kind == QLatin1String("Color");
            ModalDriver driver([colour, second](QWidget *dialog) {
                if (colour)
                    ModalDriver::pick(dialog, second ? QColor(Qt::green) : QColor(Qt::blue));
                else
                    ModalDriver::pick(dialog, QFont(QStringLiteral("DejaVu Sans"), second ? 14 : 12));
            });
            m_keyboard.press(Qt::Key_Space, QStringLiteral(" "));
            m_keyboard.release(Qt::Key_Space, QStringLiteral(" "));
            QVERIFY(driver.handled());
            // A window manager gives the window back its activation once the dialog is gone.
            m_page.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&m_page.window));
            note(QStringLiteral("Space"));
            return;
        }
        struct Input
        {
            const char *kind;
            const char *first;
            const char *second;
        };
        static const Input inputs[] = {{"Int", "1", "2"},  {"Double", "2", "5"},   {"String", "x", "y"},
                                       {"Enum", "b", "g"}, {"Bool", " ", " "},     {"Date", "2", "3"},
                                       {"Time", "1", "2"}, {"DateTime", "1", "2"}, {"Keys", "a", "b"},
                                       {"Char", "q", "w"}};
        QString text = QStringLiteral("7");
        for (const Input &input : inputs) {
            if (kind == QLatin1String(input.kind))
                text = QLatin1String(second ? input.second : input.first);
        }
        if (text == QLatin1String(" "))
            key(Qt::Key_Space, text, QStringLiteral("Space"));
        else
            key(Qt::Key(text.at(0).toUpper().unicode()), text, text);
    }

    void act(const QString &action)
    {
        static const QMap<QString, Qt::Key> keys{
            {"Enter", Qt::Key_Return}, {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab},
            {"Up", Qt::Key_Up},        {"Down", Qt::Key_Down},     {"Left", Qt::Key_Left},
            {"Right", Qt::Key_Right},  {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}};
        static const QMap<QString, QString> texts{{"Enter", "\r"}, {"Escape", "\x1b"}, {"Tab", "\t"}};
        if (keys.contains(action)) {
            key(keys.value(action), texts.value(action), action);
        } else if (action == QLatin1String("Shift+Tab")) {
            chord(Qt::Key_Shift, Qt::Key_Backtab, QStringLiteral("Backtab"));
        } else if (action == QLatin1String("Shift")) {
            chord(Qt::Key_Shift, Qt::Key_unknown, QString());
        } else if (action == QLatin1String("Ctrl")) {
            chord(Qt::Key_Control, Qt::Key_unknown, QString());
        } else if (action == QLatin1String("Alt")) {
            chord(Qt::Key_Alt, Qt::Key_unknown, QString());
        } else if (action == QLatin1String("Ctrl+A")) {
            chord(Qt::Key_Control, Qt::Key_A, QStringLiteral("A"));
        } else if (action == QLatin1String("Shift+Home")) {
            chord(Qt::Key_Shift, Qt::Key_Home, QStringLiteral("Home"));
        } else if (action == QLatin1String("click")) {
            click(QStringLiteral("Last"));
            note(action);
        } else if (action == QLatin1String("other window")) {
            m_page.other.show();
            m_page.other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&m_page.other));
            note(action);
            m_page.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&m_page.window));
            note(QStringLiteral("back"));
        } else {
            QFAIL(qPrintable(QStringLiteral("no action ") + action));
        }
    }

    QStringList trace;

private:
    // After an event, once the event loop has run what it queued (an editor closes
    // from there on Enter): whose widget has the focus and what changed.
    void note(const QString &what)
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const QMap<QString, QString> now = m_page.values();
        QStringList changed;
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (m_before.value(it.key()) != it.value())
                changed << it.key() + QLatin1Char('=') + it.value();
        }
        m_before = now;
        trace << what + QLatin1String(": ") + m_page.focusOwner()
                     + (changed.isEmpty() ? QString() : QLatin1Char(' ') + changed.join(QLatin1Char(' ')));
    }

    Page &m_page;
    Keyboard m_keyboard;
    QTreeWidget *m_view = nullptr;
    QMap<QString, QString> m_before;
};

// The expected traces, by "page|edited|action". A page without a line of its own
// for a case has the line of the page it stands for: "grids" for the button and
// the group-box browser, "tree" for the tree beside the grids.
class ExpectedTraces
{
public:
    ExpectedTraces()
    {
        QFile file(QFINDTESTDATA("keyboardediting.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            const QStringList parts = line.split(QStringLiteral(" | "));
            if (line.startsWith(QLatin1Char('#')) || parts.size() < 4)
                continue;
            m_traces.insert(parts.mid(0, 3).join(QLatin1Char('|')), parts.mid(3).join(QStringLiteral(" | ")));
        }
    }

    bool isEmpty() const { return m_traces.isEmpty(); }

    QString of(int kind, const QString &edited, const QString &action) const
    {
        const QString rest = QLatin1Char('|') + edited + QLatin1Char('|') + action;
        const QString stands = kind == TreeBesideGrids ? QStringLiteral("tree") : QStringLiteral("grids");
        return m_traces.value(QLatin1String(pageName(kind)) + rest, m_traces.value(stands + rest));
    }

private:
    QHash<QString, QString> m_traces;
};

} // namespace

void TstKeyboardEditing::initTestCase()
{
    ConnectWarningGuard::install();
    // Dates and numbers are typed and shown in one locale wherever the test runs.
    QLocale::setDefault(QLocale::c());
    // A combo box joins the letters typed into it into one search while they
    // come within this interval. The table was recorded with every letter of a
    // row typed within it, which a busy machine need not manage in 400 ms.
    QApplication::setKeyboardInputInterval(24 * 3600 * 1000);
}

void TstKeyboardEditing::typingThenAKey_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    const QStringList edited{"Int",  "Double", "String", "Enum", "Bool",  "A",    "Date",
                             "Time", "DateTime", "Keys", "Char", "Color", "Font", "Width"};
    const QStringList actions{"Enter", "Escape", "Tab",  "Shift+Tab", "Shift",    "Ctrl",  "Alt",  "Ctrl+A",
                              "Shift+Home", "Up", "Down", "Left", "Right", "PageUp", "PageDown", "click",
                              "other window"};
    const ExpectedTraces expected;
    QVERIFY2(!expected.isEmpty() || recording(), "no expected traces");
    for (const int kind : {int(Tree), int(Button), int(GroupBox), TreeBesideGrids}) {
        for (const QString &e : edited) {
            for (const QString &a : actions) {
                QTest::addRow("%s, %s, %s", pageName(kind), qPrintable(e), qPrintable(a))
                    << kind << e << a << expected.of(kind, e, a);
            }
        }
    }
}

void TstKeyboardEditing::typingThenAKey()
{
    QFETCH(int, kind);
    QFETCH(QString, edited);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    Page page(kind);
    Person person(page);
    const std::function<void()> steps[] = {
        [&] { person.open(edited); },
        [&] { person.typeInto(false); },
        [&] { person.act(action); },
        [&] { person.typeInto(true); },
        [&] { person.key(Qt::Key_Return, QStringLiteral("\r"), QStringLiteral("Enter")); },
    };
    for (const auto &step : steps) {
        if (QTest::currentTestFailed())
            return;
        step();
    }
    const QString trace = person.trace.join(QStringLiteral(" | "));
    if (recording()) {
        std::printf("%s | %s | %s | %s\n", pageName(kind), qPrintable(edited), qPrintable(action), qPrintable(trace));
        return;
    }
    QCOMPARE(trace, expected);
}

QTEST_MAIN(TstKeyboardEditing)
#include "tst_keyboardediting.moc"
