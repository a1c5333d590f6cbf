this.props = {
    "type": "hslider",
    "channel": "",
    "automatable": 1,
    "channelType": "number",
    "range": {"min": 0, "max": 1, "defaultValue": 0, "skew": 1, "increment": 0.01},
    "value": 0,
    "bounds": {"left": 0, "top": 0, "width": 160, "height": 40},
    "text": "",
    "visible": 1,
    "colour": {
        "fill": "#3c4043",
        "stroke": {"colour": "#5f6368", "width": 1},
        "tracker": {"fill": "#8ab4f8"}
    },
    "font": {"colour": "#e8eaed", "size": 12}
};

// A horizontal slider: caption and value above a track; drag, wheel or arrow keys move it,
// a double click restores the default.
ZorvanePage.registerWidget(this.props, {
    create(props, control) {
        const kit = ZorvaneKit;
        const root = kit.element("div");
        root.tabIndex = 0;
        const header = kit.element("div", "zorvane-header", root);
        const caption = kit.element("span", "zorvane-caption", header);
        // A product's own older widget kit has no valueText: its value span is as before.
        const value = kit.valueText
            ? kit.valueText(header)
            : kit.element("span", "zorvane-value", header);
        const track = kit.element("div", "zorvane-track", root);
        const fill = kit.element("div", "zorvane-track-fill", track);
        const thumb = kit.element("div", "zorvane-thumb", track);
        root.parts = { caption, value, track, fill, thumb };

        const setFromPointer = (event) => {
            const box = track.getBoundingClientRect();
            const position = box.width > 0 ? (event.clientX - box.left) / box.width : 0;
            control.setValue(control.fromNormalised(position));
        };
        kit.onDrag(track, { control, start: setFromPointer, move: setFromPointer });
        const nudge = (direction) => kit.nudge(control, root.currentValue ?? 0, direction);
        root.addEventListener("wheel", (event) => {
            event.preventDefault();
            nudge(event.deltaY < 0 ? 1 : -1);
        }, { passive: false });
        root.addEventListener("keydown", (event) => {
            const steps = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 }[event.key];
            if (steps) {
                event.preventDefault();
                nudge(steps);
            }
        });
        root.addEventListener("dblclick", () => control.setValue(control.scale().defaultValue));
        return root;
    },
    update(root, props, control) {
        const kit = ZorvaneKit;
        const parts = root.parts;
        const value = typeof props.value === "number" ? props.value : control.scale().defaultValue;
        const position = control.normalised(value);
        root.currentValue = value;
        kit.setText(parts.caption, kit.caption(props));
        kit.setText(parts.value, kit.formatValue(value, props));
        kit.applyFont(root, props);
        const stroke = kit.stroke(props.colour, "#5f6368");
        kit.setStyle(parts.track, "background", kit.colour(props.colour, "fill", "#3c4043"));
        kit.setStyle(parts.track, "border", `${stroke.width}px solid ${stroke.colour}`);
        kit.setStyle(parts.fill, "background", kit.colour(props.colour, "tracker", "#8ab4f8"));
        kit.setStyle(parts.fill, "width", `${position * 100}%`);
        kit.setStyle(parts.thumb, "left", `${position * 100}%`);
        kit.setAttributes(root, { "aria-valuenow": value });
    },
});
