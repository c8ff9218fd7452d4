import QtQuick
import QtQuick.Controls.Basic
import Quillora.Link

// The edit card's choice of project: one entry per listed project (the one
// open on the phone marked "● "), or a single entry for none while the list
// is empty. It shows the entry of picked and writes picked only when the user
// chooses, so a list that changes under it never changes the choice.
ComboBox {
    id: picker

    // { text, tag }; tag undefined stands for no project.
    readonly property var entries: {
        const rows = App.s.projects
        if (rows.length === 0)
            return [{ text: App.s.reachable ? "ยังไม่มีโปรเจกต์ในแอป" : "ยังต่อกับแอปไม่ได้", tag: undefined }]
        return rows.map(row => ({ text: row.open ? "● " + row.line : row.line, tag: row.id }))
    }
    // The entry whose tag is picked; -1 shows no selection.
    readonly property int pickedIndex: {
        const picked = App.s.picked
        for (let i = 0; i < entries.length; ++i)
            if (entries[i].tag === picked) return i
        return -1
    }

    model: entries
    textRole: "text"
    currentIndex: pickedIndex
    focusPolicy: Qt.StrongFocus
    implicitHeight: 28
    leftPadding: 10
    rightPadding: 10 + indicator.width

    onActivated: index => App.pickEntry(entries[index].tag)
    // A new list resets currentIndex inside the control: show picked's
    // entry in the new list.
    onModelChanged: currentIndex = Qt.binding(() => picker.pickedIndex)

    contentItem: Text {
        text: picker.displayText
        font: QL.font(12.5)
        color: QL.text
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Text {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        text: "\ue5cf"
        font: QL.iconFont(16)
        color: QL.text2
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: 8
        color: picker.down ? QL.strokeHi : QL.raisedHi
        border.width: picker.visualFocus ? 2 : 0
        border.color: QL.accentInk
    }
    delegate: ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData.text
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            text: entry.text
            font: QL.font(12.5, picker.currentIndex === entry.index ? "semibold" : "regular")
            color: QL.text
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 6
            color: entry.highlighted ? QL.alpha(QL.tint, 0.45) : "transparent"
        }
    }
}
