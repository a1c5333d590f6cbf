this.props = {
    "type": "filebutton",
    "channel": "",
    "automatable": 0,
    "channelType": "string",
    "value": "",
    "bounds": {"left": 0, "top": 0, "width": 100, "height": 30},
    "text": {"on": "Open file", "off": "Open file"},
    "mode": "file",
    "fileType": "",
    "visible": 1,
    "colour": {
        "fill": "#3c4043",
        "stroke": {"colour": "#5f6368", "width": 1}
    },
    "font": {"colour": "#e8eaed", "size": 13}
};

// A button that asks the plug-in to show its file panel: for a file, or a folder with "mode"
// "directory"; "fileType" lists the patterns of the files offered, separated by ";"
// ("*.wav;*.flac"; empty: any file). The chosen path goes to the widget's string channel,
// empty text when the panel is cancelled.
ZorvanePage.registerWidget(this.props, {
    create(props, control) {
        const root = ZorvaneKit.element("button");
        root.type = "button";
        root.addEventListener("click", () => control.openFile(root.zorvaneRequest));
        return root;
    },
    update(root, props) {
        const kit = ZorvaneKit;
        const stroke = kit.stroke(props.colour, "#5f6368");
        root.textContent = kit.caption(props, false);
        root.zorvaneRequest = {
            mode: props.mode === "directory" ? "directory" : "file",
            fileType: typeof props.fileType === "string" ? props.fileType : "",
            title: root.textContent,
        };
        root.style.background = kit.colour(props.colour, "fill", "#3c4043");
        root.style.border = `${stroke.width}px solid ${stroke.colour}`;
        kit.applyFont(root, props);
    },
});
