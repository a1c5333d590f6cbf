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
    "scale": "linear",
    "minDb": -60,
    "peakHold": 0,
    "visible": 1,
    "colour": {
        "fill": "#3c4043",
        "stroke": {"colour": "#5f6368", "width": 1},
        "tracker": {"fill": "#81c995"}
    },
    "font": {"colour": "#e8eaed", "size": 11}
};

// A level bar that only displays: the orchestra moves it with zorvaneSetValue, so "value"
// (from "min" to "max") sets the length of the bar. With "scale" "dB" the value is an
// amplitude (1 is full scale) drawn in decibels from "minDb" to 0 dBFS, with a mark every
// 12 dB. "peakHold" (seconds, 0 for none) keeps a line at the highest level for that long, in
// "colour" "peak".
// It takes no input.
ZorvanePage.registerWidget(this.props, {
    create() {
        const kit = ZorvaneKit;
        const root = kit.element("div");
        root.setAttribute("role", "meter");
        const caption = kit.element("span", "zorvane-caption", root);
        const track = kit.element("div", "", root);
        const bar = kit.element("div", "", track);
        const marks = kit.element("div", "", track);
        const peak = kit.element("div", "", track);
        // The page sets the root's display (to show or hide it), so the parts size themselves.
        Object.assign(caption.style, { display: "block", height: "14px", lineHeight: "14px" });
        Object.assign(track.style, { position: "absolute", left: "0", right: "0", bottom: "0", boxSizing: "border-box", borderRadius: "3px", overflow: "hidden" });
        Object.assign(bar.style, { position: "absolute", left: "0", top: "0", bottom: "0" });
        Object.assign(marks.style, { position: "absolute", left: "0", right: "0", top: "0", bottom: "0", pointerEvents: "none" });
        Object.assign(peak.style, { position: "absolute", top: "0", bottom: "0", width: "2px", marginLeft: "-2px", display: "none" });
        root.parts = { caption, track, bar, marks, peak };
        root.held = { position: 0, until: 0, timer: 0 };
        return root;
    },
    update(root, props, control) {
        const kit = ZorvaneKit;
        const { caption, track, bar, marks, peak } = root.parts;
        const scale = control.scale();
        const value = typeof props.value === "number" ? props.value : scale.min;
        const decibels = props.scale === "dB";
        const floor = Number.isFinite(props.minDb) && props.minDb < 0 ? props.minDb : -60;
        let position = 0;
        if (decibels) {
            const level = value > 0 ? 20 * Math.log10(value) : -Infinity;
            position = Math.min(1, Math.max(0, (level - floor) / -floor));
        } else {
            const span = scale.max - scale.min;
            position = span !== 0 ? Math.min(1, Math.max(0, (value - scale.min) / span)) : 0;
        }
        caption.textContent = kit.caption(props);
        caption.style.display = caption.textContent === "" ? "none" : "block";
        track.style.top = caption.textContent === "" ? "0" : "18px";
        const stroke = kit.stroke(props.colour, "#5f6368");
        track.style.background = kit.colour(props.colour, "fill", "#3c4043");
        track.style.border = `${stroke.width}px solid ${stroke.colour}`;
        const fill = kit.colour(props.colour, "tracker", "#81c995");
        bar.style.background = fill;
        bar.style.width = `${position * 100}%`;

        // Marks every 12 dB below full scale, drawn once per range.
        const markKey = decibels ? `${floor}|${stroke.colour}` : "";
        if (marks.dataset.key !== markKey) {
            marks.dataset.key = markKey;
            marks.replaceChildren();
            for (let db = -12; decibels && db > floor; db -= 12) {
                const mark = kit.element("div", "", marks);
                Object.assign(mark.style, { position: "absolute", top: "0", bottom: "0", width: "1px", background: stroke.colour, opacity: "0.8", left: `${((db - floor) / -floor) * 100}%` });
            }
        }

        // The held peak: a new high moves it, and it falls to the level once held long enough.
        const hold = Number.isFinite(props.peakHold) && props.peakHold > 0 ? props.peakHold * 1000 : 0;
        const held = root.held;
        const now = performance.now();
        if (hold === 0) {
            peak.style.display = "none";
        } else {
            if (position >= held.position || now >= held.until) {
                held.position = position;
                held.until = now + hold;
                clearTimeout(held.timer);
                // A meter that stops moving still lets its peak fall.
                held.timer = setTimeout(() => {
                    held.position = held.current;
                    held.until = 0;
                    peak.style.left = `${held.position * 100}%`;
                    peak.style.display = held.position > 0 ? "block" : "none";
                }, hold);
            }
            held.current = position;
            peak.style.background = kit.colour(props.colour, "peak", "#e8eaed");
            peak.style.left = `${held.position * 100}%`;
            peak.style.display = held.position > 0 ? "block" : "none";
        }
        root.setAttribute("aria-valuenow", String(value));
        kit.applyFont(root, props);
    },
});
