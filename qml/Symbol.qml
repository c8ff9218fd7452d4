import QtQuick

// One icon of the icon font by its name. Decorative: the text beside it
// names what it stands for, so screen readers skip it.
Text {
    property string name
    property real size: 14
    text: QL.symbols[name] || ""
    font: QL.iconFont(size)
    color: QL.text
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
