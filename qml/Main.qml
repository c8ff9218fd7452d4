import QtQuick
import QtQuick.Controls.Basic
import Quillora.Link

// The window scene.
ApplicationWindow {
    objectName: "main"
    visible: true
    title: "Quillora Link"
    width: 1180
    height: 820
    minimumWidth: 980
    minimumHeight: 700
    color: QL.base
    palette.window: QL.base
    palette.windowText: QL.text
    palette.base: QL.base
    palette.text: QL.text
    palette.button: QL.raisedHi
    palette.buttonText: QL.text
    palette.highlight: QL.tint
    palette.highlightedText: "white"
    palette.mid: QL.strokeHi
    palette.light: QL.raisedHi
    palette.dark: QL.base
    palette.placeholderText: QL.text3
    palette.toolTipBase: QL.raised
    palette.toolTipText: QL.text
    font: QL.font(13)

    LinkWindow { anchors.fill: parent }
}
