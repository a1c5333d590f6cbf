this.props = {
    "type": "button",
    "channel": "",
    "automatable": 1,
    "channelType": "number",
    "min": 0,
    "max": 1,
    "defaultValue": 0,
    "value": 0,
    "latched": 1,
    "bounds": {"left": 0, "top": 0, "width": 80, "height": 30},
    "text": {"on": "On", "off": "Off"},
    "visible": 1,
    "colour": {
        "fill": "#3c4043",
        "stroke": {"colour": "#5f6368", "width": 1},
        "on": {"fill": "#1a73e8"}
    },
    "font": {"colour": "#e8eaed", "size": 13}
};

// A push button showing "text"."on" or "text"."off". Latched (the default) it toggles on
// each press; with "latched" 0 it is on only while held.
ZorvanePage.registerWidget(this.props, {
    create(props, control) {
        const root = ZorvaneKit.element("button");
        root.type = "button";
        const scale = () => control.scale();
        root.addEventListener("pointerdown", (event) => {
            if (event.button !== 0) {
                return;
            }
            if (root.latched) {
                control.setValue(root.on ? scale().min : scale().max);
            } else {
                try {
                    root.setPointerCapture(event.pointerId);
                } catch (error) {
                    // not capturable: the release still arrives on the button
                }
                control.setValue(scale().max);
            }
        });
        const release = () => {
            if (!root.latched && root.on) {
                control.setValue(scale().min);
            }
        };
        root.addEventListener("click", (event) => {
            if (event.detail === 0 && root.latched) {
                control.setValue(root.on ? scale().min : scale().max); // space or enter
            }
        });
        root.addEventListener("pointerup", release);
        root.addEventListener("pointercancel", release);
        return root;
    },
    update(root, props, control) {
        const kit = ZorvaneKit;
        const scale = control.scale();
        const value = typeof props.value === "number" ? props.value : scale.defaultValue;
        root.on = value > (scale.min + scale.max) / 2;
        root.latched = props.latched !== 0;
        const stroke = kit.stroke(props.colour, "#5f6368");
        root.textContent = kit.caption(props, root.on);
        root.style.background = root.on ? kit.colour(props.colour, "on", "#1a73e8") : kit.colour(props.colour, "fill", "#3c4043");
        root.style.border = `${stroke.width}px solid ${stroke.colour}`;
        root.setAttribute("aria-pressed", String(root.on));
        kit.applyFont(root, props);
    },
});
