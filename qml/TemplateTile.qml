import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// One template of the gallery; a click picks it. The whole face reacts.
AbstractButton {
    id: tile
    // The gallery item: id, name, blurb, meta, chips, lite, mine.
    required property var item
    readonly property bool picked: App.s.templatePick === item.id

    objectName: "templateTile-" + item.id
    text: item.name
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: item.name
    padding: 12
    implicitWidth: face.implicitWidth + leftPadding + rightPadding
    implicitHeight: face.implicitHeight + topPadding + bottomPadding

    onClicked: App.s.templatePick = item.id

    background: Rectangle {
        objectName: "tileFace"
        radius: 10
        color: tile.picked ? QL.alpha(QL.accent, 0.16) : QL.raised
        border.color: tile.picked ? QL.accent : QL.strokeHi
        border.width: tile.picked ? 2 : 1
        Rectangle {
            // The keyboard focus, inside the outline.
            anchors.fill: parent
            anchors.margins: 3
            radius: 8
            color: "transparent"
            visible: tile.visualFocus
            border.color: QL.accentInk
            border.width: 1
        }
    }

    contentItem: Item {
        implicitWidth: face.implicitWidth
        implicitHeight: face.implicitHeight

        ColumnLayout {
            id: face
            width: parent.width
            spacing: 5

            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Txt {
                    objectName: "tileName"
                    text: tile.item.name
                    size: 14
                    weight: "bold"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                }
                Txt {
                    objectName: "currentBadge"
                    visible: tile.item.id === App.s.templateCurrent
                    text: "ใช้อยู่"
                    size: 10
                    weight: "bold"
                    color: QL.ok
                    Layout.alignment: Qt.AlignBaseline
                }
                Txt {
                    objectName: "liteBadge"
                    visible: tile.item.lite === true
                    text: "Lite"
                    size: 10
                    weight: "bold"
                    color: QL.accentInk
                    leftPadding: 5
                    rightPadding: 5
                    topPadding: 1
                    bottomPadding: 1
                    background: Rectangle { radius: height / 2; color: QL.alpha(QL.accent, 0.22) }
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            Txt {
                objectName: "tileBlurb"
                visible: text !== ""
                text: tile.item.blurb
                size: 12
                color: QL.text2
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Txt {
                objectName: "tileMeta"
                visible: text !== ""
                text: tile.item.meta
                size: 11
                weight: "semibold"
                color: QL.text3
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            FlowChips {
                objectName: "tileChips"
                visible: chips.length > 0
                chips: tile.item.chips.slice(0, 4)
            }
        }
    }
}
