import QtQuick

// A read-only text the user can select and copy, read out as text.
TextEdit {
    property real size: 13
    property string weight: "regular"
    font: QL.font(size, weight)
    color: QL.text
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    selectionColor: QL.alpha(QL.accent, 0.6)
    selectedTextColor: "white"
    activeFocusOnPress: true
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
