import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The one view of the window: the sidebar beside the scrolling page column,
// and the phone's caption question.
Rectangle {
    id: root
    color: QL.base

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            objectName: "sidebar"
            Layout.preferredWidth: 236 - 24
            Layout.maximumWidth: 236 - 24
            Layout.fillHeight: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            Layout.rightMargin: 10
            radius: 18
            color: QL.alpha(QL.surface, 0.55)
            border.color: QL.stroke
            border.width: 1

            ScrollView {
                id: scroll
                objectName: "pageScroll"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                contentHeight: body.implicitHeight + 52

                // Another page opens at its top, not at the last one's offset.
                readonly property string shownPage: App.page
                onShownPageChanged: contentItem.contentY = 0

                PageBody {
                    id: body
                    objectName: "pageBody"
                    x: 26
                    y: 26
                    width: Math.min(scroll.availableWidth - 52, 1180 - 52)
                }
            }
        }
    }

    CaptionDialog { objectName: "captionDialog" }
}
