import QtQuick
import QtQuick.Controls.Basic

// The comparison window of window_bench: Qt Quick Controls and nothing else,
// at the window app's own size.
ApplicationWindow {
    visible: true
    width: 1180
    height: 820
}
