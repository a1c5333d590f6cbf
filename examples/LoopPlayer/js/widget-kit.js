// Small drawing helpers shared by the widget scripts.
"use strict";

window.ZorvaneKit = (() => {
    const svgNamespace = "http://www.w3.org/2000/svg";

    function element(tag, className, parent) {
        const node = document.createElement(tag);
        if (className) {
            node.className = className;
        }
        if (parent) {
            parent.appendChild(node);
        }
        return node;
    }

    function svgElement(tag, attributes, parent) {
        const node = document.createElementNS(svgNamespace, tag);
        for (const [name, value] of Object.entries(attributes || {})) {
            node.setAttribute(name, value);
        }
        if (parent) {
            parent.appendChild(node);
        }
        return node;
    }

    // A colour member is hexadecimal text, or a nested colour object whose "fill" holds it.
    function colour(colours, name, fallback) {
        const value = colours && typeof colours === "object" ? colours[name] : undefined;
        if (typeof value === "string") {
            return value;
        }
        if (value && typeof value === "object" && typeof value.fill === "string") {
            return value.fill;
        }
        return fallback;
    }

    function stroke(colours, fallbackColour) {
        const value = colours && typeof colours === "object" ? colours.stroke : undefined;
        if (typeof value === "string") {
            return { colour: value, width: 1 };
        }
        const object = value && typeof value === "object" ? value : {};
        return {
            colour: typeof object.colour === "string" ? object.colour : fallbackColour,
            width: typeof object.width === "number" ? object.width : 1,
        };
    }

    // A widget whose value the orchestra sets is drawn every frame with mostly what it had:
    // the engine restyles, lays out and repaints what is written even when it is unchanged,
    // so these write only a change. A style is compared with what was last written here (the
    // engine reads colours back in another form).
    function setStyle(node, name, value) {
        const written = node.zorvaneStyles || (node.zorvaneStyles = {});
        if (written[name] !== value) {
            written[name] = value;
            node.style[name] = value;
        }
    }

    function setText(node, text) {
        if (node.textContent !== text) {
            node.textContent = text;
        }
    }

    function setAttributes(node, attributes) {
        for (const [name, value] of Object.entries(attributes)) {
            const text = String(value);
            if (node.getAttribute(name) !== text) {
                node.setAttribute(name, text);
            }
        }
    }

    function applyFont(node, props) {
        const font = props.font && typeof props.font === "object" ? props.font : {};
        setStyle(node, "color", typeof font.colour === "string" ? font.colour : "");
        setStyle(node, "fontSize", typeof font.size === "number" ? `${font.size}px` : "");
    }

    // A value shown beside a caption, for a widget whose value may change every frame: the
    // text node the widget writes, inside a box in the header's flow that takes the text's
    // width only when the width changes (digits of tabular figures rarely change it). A new
    // value then lays out the text alone, not the header around it. Without ResizeObserver
    // the text sits in the box itself, as wide as it is.
    function valueText(parent) {
        const box = element("span", "zorvane-value", parent);
        if (typeof ResizeObserver !== "function") {
            return box;
        }
        const text = element("span", "zorvane-value-text", box);
        new ResizeObserver(() => {
            setStyle(box, "width", `${text.getBoundingClientRect().width}px`);
        }).observe(text);
        return text;
    }

    // "text" is a caption, or for buttons an object with "on" and "off".
    function caption(props, on) {
        const text = props.text;
        if (typeof text === "string") {
            return text;
        }
        if (text && typeof text === "object") {
            const chosen = on ? text.on : text.off;
            return typeof chosen === "string" ? chosen : "";
        }
        return "";
    }

    // The fewest decimals that write x, as the plug-in counts them for hosts; -1 when more
    // than nine would be needed.
    function decimalsOf(x) {
        let scaled = Math.abs(x);
        if (scaled === 0) {
            return 0;
        }
        for (let decimals = 0; decimals <= 9; ++decimals, scaled *= 10) {
            const whole = Math.round(scaled);
            if (whole !== 0 && Math.abs(scaled - whole) <= 1e-6 * scaled) {
                return decimals;
            }
        }
        return -1;
    }

    // Like the host's display of the widget's parameter: "valueDecimals" where the widget has
    // it, else as many decimals as its increment and minimum need; then its "unit".
    function formatValue(value, props) {
        if (typeof value !== "number") {
            return String(value ?? "");
        }
        let decimals = typeof props.valueDecimals === "number" ? props.valueDecimals : -1;
        const range = props.range && typeof props.range === "object" ? props.range : {};
        if (decimals < 0 && typeof range.increment === "number" && range.increment > 0) {
            const stepDecimals = decimalsOf(range.increment);
            const minDecimals = decimalsOf(typeof range.min === "number" ? range.min : 0);
            decimals = stepDecimals >= 0 && minDecimals >= 0 ? Math.max(stepDecimals, minDecimals) : -1;
        }
        const text = value.toFixed(decimals < 0 ? 2 : Math.min(9, decimals));
        return typeof props.unit === "string" && props.unit !== "" ? `${text} ${props.unit}` : text;
    }

    // Tracks one pointer from press to release on a node. With handlers.control, the press
    // to release is one gesture on the widget's host parameter.
    function onDrag(node, handlers) {
        node.addEventListener("pointerdown", (event) => {
            if (event.button !== 0) {
                return;
            }
            event.preventDefault();
            // Preventing the default also keeps the widget from taking the keyboard focus
            // (some engines), so its arrow keys would go nowhere: focus it by hand.
            node.closest("[tabindex]")?.focus({ preventScroll: true });
            try {
                node.setPointerCapture(event.pointerId);
            } catch (error) {
                // a pointer that is no longer active (or a synthetic one) cannot be captured
            }
            handlers.control?.beginGesture();
            handlers.start?.(event);
            const move = (moveEvent) => handlers.move?.(moveEvent);
            const end = (endEvent) => {
                node.removeEventListener("pointermove", move);
                node.removeEventListener("pointerup", end);
                node.removeEventListener("pointercancel", end);
                handlers.end?.(endEvent);
                handlers.control?.endGesture();
            };
            node.addEventListener("pointermove", move);
            node.addEventListener("pointerup", end);
            node.addEventListener("pointercancel", end);
        });
    }

    // Moves a continuous widget one small step up (direction 1) or down (-1); a step below the
    // widget's increment still moves it by one increment.
    function nudge(control, current, direction) {
        const stepped = control.fromNormalised(control.normalised(current) + direction / 100);
        let next = control.constrain(stepped);
        if (next === control.constrain(current)) {
            next = control.constrain(current + direction * control.scale().increment);
        }
        control.setValue(next);
    }

    return {
        element, svgElement, colour, stroke, setStyle, setText, setAttributes, applyFont, caption,
        formatValue, onDrag, nudge, valueText,
    };
})();
