import QtQuick
import QtQuick.Layouts

// One colour of a legend and what it means.
RowLayout {
    property color swatch
    property string label
    spacing: 4
    Rectangle { width: 12; height: 6; radius: 2; color: parent.swatch }
    Txt { text: parent.label; size: 10.5; color: QL.text3 }
}
