this.props = {
    "type": "meter",
    "channel": "",
    "automatable": 0,
    "channelType": "number",
    "min": 0,
    "max": 1,
    "value": 0,
    "bounds": {"left": 0, "top": 0, "width": 120, "height": 16},
    "text": "",
    "visible": 1,
    "colour": {
        "fill": "#3c4043",
        "stroke": {"colour": "#5f6368", "width": 1},
        "tracker": {"fill": "#81c995"}
    },
    "font": {"colour": "#e8eaed", "size": 11}
};

// A level bar that only displays: the orchestra moves it with zorvaneSetValue, so "value"
// (from "min" to "max") sets the length of the bar. It takes no input.
ZorvanePage.registerWidget(this.props, {
    create() {
        const kit = ZorvaneKit;
        const root = kit.element("div");
        root.setAttribute("role", "meter");
        const caption = kit.element("span", "zorvane-caption", root);
        const track = kit.element("div", "", root);
        const bar = kit.element("div", "", track);
        // The page sets the root's display (to show or hide it), so the parts size themselves.
        Object.assign(caption.style, { display: "block", height: "14px", lineHeight: "14px" });
        Object.assign(track.style, { position: "absolute", left: "0", right: "0", bottom: "0", boxSizing: "border-box", borderRadius: "3px", overflow: "hidden" });
        Object.assign(bar.style, { position: "absolute", left: "0", top: "0", bottom: "0" });
        root.parts = { caption, track, bar };
        return root;
    },
    update(root, props, control) {
        const kit = ZorvaneKit;
        const { caption, track, bar } = root.parts;
        const scale = control.scale();
        const value = typeof props.value === "number" ? props.value : scale.min;
        const span = scale.max - scale.min;
        const position = span !== 0 ? Math.min(1, Math.max(0, (value - scale.min) / span)) : 0;
        caption.textContent = kit.caption(props);
        caption.style.display = caption.textContent === "" ? "none" : "block";
        track.style.top = caption.textContent === "" ? "0" : "18px";
        const stroke = kit.stroke(props.colour, "#5f6368");
        track.style.background = kit.colour(props.colour, "fill", "#3c4043");
        track.style.border = `${stroke.width}px solid ${stroke.colour}`;
        bar.style.background = kit.colour(props.colour, "tracker", "#81c995");
        bar.style.width = `${position * 100}%`;
        root.setAttribute("aria-valuenow", String(value));
        kit.applyFont(root, props);
    },
});
