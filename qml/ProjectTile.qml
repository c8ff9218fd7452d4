import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// One project of the phone: its poster at 9:16 with the open and length
// pills, the name and the detail line. A tap picks it; nothing is sent.
AbstractButton {
    id: tile
    property string projectId
    property string name
    property bool open: false
    property string length
    property string detail
    // The stamp of the model's picture for this project; undefined for none.
    property var poster
    readonly property bool selected: App.s.picked === projectId
    readonly property bool pictured: poster !== undefined && picture.status === Image.Ready

    objectName: "tile-" + projectId
    text: name
    checkable: false
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.description: detail
    padding: 0
    implicitHeight: column.implicitHeight

    onClicked: App.pick(projectId)

    contentItem: Column {
        id: column
        spacing: 6

        Item {
            id: area
            objectName: "posterArea"
            width: tile.width
            height: Math.round(width * 16 / 9)

            Rectangle {
                objectName: "posterPlaceholder"
                anchors.fill: parent
                visible: !tile.pictured
                radius: 12
                color: QL.raised
                Symbol {
                    anchors.centerIn: parent
                    name: "film"
                    size: 22
                    color: QL.text3
                }
            }

            // Cut to cover the box and rounded by the poster provider, at
            // the screen's pixel density.
            Image {
                id: picture
                objectName: "posterImage"
                anchors.fill: parent
                visible: tile.pictured
                sourceSize: Qt.size(Math.max(1, Math.round(area.width)), Math.max(1, Math.round(area.height)))
                source: tile.poster === undefined ? ""
                        : "image://poster/" + encodeURIComponent(tile.projectId)
                          + "?s=" + encodeURIComponent(tile.poster)
                          + "&r=" + Math.round(12 * Screen.devicePixelRatio)
                fillMode: Image.Stretch
                Accessible.ignored: true
            }

            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 6
                spacing: 4
                SmallPill {
                    objectName: "openPill"
                    visible: tile.open
                    text: "● บนจอมือถือ"
                    color: QL.ok
                    Layout.maximumWidth: area.width - 12
                }
                Item { Layout.fillWidth: true }
                SmallPill {
                    objectName: "lengthPill"
                    visible: tile.length !== ""
                    text: tile.length
                    color: "white"
                    Layout.maximumWidth: area.width / 2
                }
            }

            Rectangle {
                objectName: "posterBorder"
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.color: tile.selected ? QL.accent : QL.strokeHi
                border.width: tile.selected ? 2.5 : 1
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                visible: tile.visualFocus
                radius: 15
                color: "transparent"
                border.color: QL.accentInk
                border.width: 2
            }
        }
        Txt {
            objectName: "tileName"
            width: tile.width
            text: tile.name
            size: 13
            weight: "semibold"
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        Txt {
            objectName: "tileDetail"
            width: tile.width
            text: tile.detail
            size: 11
            color: QL.text3
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
