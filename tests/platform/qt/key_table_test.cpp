// The key table: real QKeyEvents (as QTest sends them) become the key presses the editing code reads, and the
// plain key press reads its first character.
#include "platform/qt/key_table.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using platform::KeyModifier;
using platform::KeyModifiers;
using platform::KeyPress;

namespace {

// The press a widget receives for a key typed with QTest.
class KeyRecorder : public QWidget {
public:
    std::vector<KeyPress> presses;

protected:
    void keyPressEvent(QKeyEvent* event) override { presses.push_back(qt::keyPressFromQt(*event)); }
};

TEST(KeyTable, QtKeysBecomeTheCodesAndModifiersOfTheEditingCommands) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<char32_t> code;
        KeyModifiers expected;
    };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::ShiftModifier, 27, KeyModifier::shift},
        {Qt::Key_Backspace, Qt::NoModifier, 127, {}},
        {Qt::Key_Delete, Qt::AltModifier, 63272, KeyModifier::option},
        {Qt::Key_Up, Qt::NoModifier, 0xF700, {}},
        {Qt::Key_Down, Qt::NoModifier, 0xF701, {}},
        {Qt::Key_Left, Qt::ShiftModifier, 0xF702, KeyModifier::shift},
        {Qt::Key_Right, Qt::NoModifier, 0xF703, {}},
        {Qt::Key_R, Qt::ControlModifier, U'r', KeyModifier::command},
        {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, U'R', KeyModifier::command | KeyModifier::shift},
        {Qt::Key_A, Qt::MetaModifier, U'a', KeyModifier::control},
        {Qt::Key_Period, Qt::ControlModifier, U'.', KeyModifier::command},
        {Qt::Key_5, Qt::KeypadModifier, U'5', KeyModifier::numericPad},
        {Qt::Key_Shift, Qt::NoModifier, std::nullopt, {}},
    };
    KeyRecorder widget;
    for (const Case& c : cases) {
        widget.presses.clear();
        QTest::keyPress(&widget, c.key, c.modifiers);
        // QTest presses the modifier keys first; the key itself comes last.
        ASSERT_FALSE(widget.presses.empty()) << c.key;
        const KeyPress& press = widget.presses.back();
        EXPECT_EQ(press.firstScalar(), c.code) << c.key;
        EXPECT_FALSE(press.isARepeat);
        if (c.code) {
            EXPECT_EQ(press.modifiers, c.expected) << c.key;
            // Back to Qt: the same key and modifiers (the tests of the canvas send keys this way).
            EXPECT_EQ(qt::qtKeyboardModifiers(press.modifiers), c.modifiers) << c.key;
            EXPECT_EQ(qt::qtKeyFromCode(*c.code), static_cast<int>(c.key)) << c.key;
        }
    }
}

TEST(KeyTable, AutoRepeatIsCarried) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    const KeyPress press = qt::keyPressFromQt(repeat);
    EXPECT_TRUE(press.isARepeat);
    EXPECT_EQ(press.firstScalar(), platform::KeyCode::upArrow);
}

TEST(KeyPress, FirstScalarReadsUtf8AndRefusesBrokenText) {
    EXPECT_EQ((KeyPress{"é", {}, false}.firstScalar()), U'é');
    EXPECT_EQ((KeyPress{platform::utf8FromScalar(0xF728), {}, false}.firstScalar()), char32_t{0xF728});
    EXPECT_EQ((KeyPress{"", {}, false}.firstScalar()), std::nullopt);
    EXPECT_EQ((KeyPress{"\xC3", {}, false}.firstScalar()), std::nullopt);
}

}  // namespace
