this.props = {
    "type": "rslider",
    "channel": "",
    "automatable": 1,
    "channelType": "number",
    "range": {"min": 0, "max": 1, "defaultValue": 0, "skew": 1, "increment": 0.01},
    "value": 0,
    "bounds": {"left": 0, "top": 0, "width": 80, "height": 100},
    "text": "",
    "visible": 1,
    "colour": {
        "fill": "#3c4043",
        "stroke": {"colour": "#5f6368", "width": 1},
        "tracker": {"fill": "#8ab4f8"}
    },
    "font": {"colour": "#e8eaed", "size": 12}
};

// A rotary slider: a 270 degree arc above caption and value. Dragging up or down turns it
// (200 pixels for the whole range); wheel and arrow keys step it; a double click restores
// the default.
(() => {
    const sweep = 270;
    const start = 135; // degrees clockwise from the positive x axis: lower left

    function point(angle, radius) {
        const radians = (angle * Math.PI) / 180;
        return [50 + radius * Math.cos(radians), 50 + radius * Math.sin(radians)];
    }

    function arc(from, to, radius) {
        const [x1, y1] = point(from, radius);
        const [x2, y2] = point(to, radius);
        const large = to - from > 180 ? 1 : 0;
        return `M ${x1.toFixed(2)} ${y1.toFixed(2)} A ${radius} ${radius} 0 ${large} 1 ${x2.toFixed(2)} ${y2.toFixed(2)}`;
    }

    ZorvanePage.registerWidget(this.props, {
        create(props, control) {
            const kit = ZorvaneKit;
            const root = kit.element("div");
            root.tabIndex = 0;
            const svg = kit.svgElement("svg", { viewBox: "0 0 100 100", class: "zorvane-dial" }, root);
            const body = kit.svgElement("circle", { cx: 50, cy: 50, r: 30 }, svg);
            const groove = kit.svgElement("path", { d: arc(start, start + sweep, 42), fill: "none", "stroke-width": 7, "stroke-linecap": "round" }, svg);
            const tracker = kit.svgElement("path", { fill: "none", "stroke-width": 7, "stroke-linecap": "round" }, svg);
            const pointer = kit.svgElement("line", { "stroke-width": 4, "stroke-linecap": "round" }, svg);
            const caption = kit.element("div", "zorvane-caption", root);
            const value = kit.element("div", "zorvane-value", root);
            root.parts = { body, groove, tracker, pointer, caption, value };

            let dragStart = null;
            kit.onDrag(svg, {
                control,
                start: (event) => {
                    dragStart = { y: event.clientY, position: control.normalised(root.currentValue ?? 0) };
                },
                move: (event) => {
                    if (dragStart) {
                        const position = dragStart.position + (dragStart.y - event.clientY) / 200;
                        control.setValue(control.fromNormalised(position));
                    }
                },
                end: () => {
                    dragStart = null;
                },
            });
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
            const angle = start + position * sweep;
            root.currentValue = value;
            const stroke = kit.stroke(props.colour, "#5f6368");
            const trackerColour = kit.colour(props.colour, "tracker", "#8ab4f8");
            kit.setAttributes(parts.body, {
                fill: kit.colour(props.colour, "fill", "#3c4043"),
                stroke: stroke.colour,
                "stroke-width": stroke.width,
            });
            kit.setAttributes(parts.groove, { stroke: stroke.colour });
            kit.setAttributes(parts.tracker, {
                stroke: trackerColour,
                d: position > 0 ? arc(start, angle, 42) : "",
            });
            const [x1, y1] = point(angle, 12);
            const [x2, y2] = point(angle, 27);
            kit.setAttributes(parts.pointer, {
                x1: x1.toFixed(2), y1: y1.toFixed(2), x2: x2.toFixed(2), y2: y2.toFixed(2),
                stroke: trackerColour,
            });
            kit.setText(parts.caption, kit.caption(props));
            kit.setText(parts.value, kit.formatValue(value, props));
            kit.applyFont(root, props);
            kit.setAttributes(root, { "aria-valuenow": value });
        },
    });
})();
