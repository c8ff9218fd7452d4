import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The one view of the window: the sidebar beside the scrolling page column,
// and the phone's caption question.
Rectangle {
    id: root
    color: QL.base

    // Keyboard focus stays in view: a control reached by Tab or Shift+Tab
    // that is not wholly inside the scrolling areas around it (the page
    // column, the template gallery) scrolls each, innermost first, just
    // enough to show it with a margin. Focus given by the pointer or by the
    // views themselves scrolls nothing.
    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: if (focused) Qt.callLater(revealFocus, focused)

    function revealFocus(item) {
        if (item !== Window.activeFocusItem || !reachedByKeyboard(item)) return
        const margin = 12
        // What is to be seen, in the coordinates of from.
        let from = item
        let rect = Qt.rect(0, 0, item.width, item.height)
        for (let at = item.parent; at; at = at.parent) {
            if (at.flickableDirection === undefined) continue // not a Flickable
            const r = from.mapToItem(at.contentItem, rect.x, rect.y, rect.width, rect.height)
            const y = shown(at.contentY, at.height, r.y, r.height, margin,
                            at.originY - at.topMargin, at.originY + at.contentHeight + at.bottomMargin - at.height)
            const x = shown(at.contentX, at.width, r.x, r.width, margin,
                            at.originX - at.leftMargin, at.originX + at.contentWidth + at.rightMargin - at.width)
            if (y !== at.contentY) at.contentY = y
            if (x !== at.contentX) at.contentX = x
            // The outer areas show what this one shows of it.
            const v = at.contentItem.mapToItem(at, r.x, r.y, r.width, r.height)
            const left = Math.max(0, v.x), top = Math.max(0, v.y)
            rect = Qt.rect(left, top, Math.max(0, Math.min(at.width, v.x + v.width) - left),
                           Math.max(0, Math.min(at.height, v.y + v.height) - top))
            from = at
        }
    }
    // The offset of a view of size that shows start…start+length with the
    // margin, moved as little as it can; offset as it is when the span does
    // not fit or is already in view.
    function shown(offset, size, start, length, margin, lowest, highest) {
        if (length > size) return offset
        const m = Math.min(margin, (size - length) / 2)
        let to = offset
        if (start - m < offset) to = start - m
        else if (start + length + m > offset + size) to = start + length + m - size
        return Math.max(lowest, Math.min(to, Math.max(lowest, highest)))
    }
    // Controls keep the reason of their focus; an inner input is asked
    // through its control.
    function reachedByKeyboard(item) {
        for (let at = item; at; at = at.parent)
            if (at.focusReason !== undefined)
                return at.focusReason === Qt.TabFocusReason || at.focusReason === Qt.BacktabFocusReason
        return false
    }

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
