<CsoundSynthesizer>
<Zorvane>
[
    {"type": "form", "caption": "Tremolo", "size": {"width": 540, "height": 360},
     "pluginId": "Trem", "channelConfig": "2-2"},
    {"type": "hslider", "channel": "gain", "text": "Gain",
     "bounds": {"left": 20, "top": 56, "width": 320, "height": 44},
     "range": {"min": 0, "max": 2, "defaultValue": 1, "skew": 1, "increment": 0.01}, "value": 1},
    {"type": "rslider", "channel": "rate", "text": "Rate (Hz)",
     "bounds": {"left": 20, "top": 116, "width": 96, "height": 110},
     "range": {"min": 0.1, "max": 20, "defaultValue": 4, "skew": 2, "increment": 0.01}, "value": 4},
    {"type": "rslider", "channel": "depth", "text": "Depth",
     "bounds": {"left": 126, "top": 116, "width": 96, "height": 110},
     "range": {"min": 0, "max": 1, "defaultValue": 0.5, "skew": 1, "increment": 0.01}, "value": 0.5},
    {"type": "checkbox", "channel": "bypass", "text": "Bypass", "bypass": 1,
     "bounds": {"left": 380, "top": 64, "width": 140, "height": 28}, "defaultValue": 0, "value": 0},
    {"type": "combobox", "channel": "wave", "items": ["Sine", "Triangle", "Square"],
     "bounds": {"left": 240, "top": 120, "width": 130, "height": 28}, "defaultValue": 0, "value": 0},
    {"type": "label", "text": "Tremolo",
     "bounds": {"left": 20, "top": 12, "width": 500, "height": 32},
     "font": {"size": 22, "colour": "#e8eaed"}},
    {"type": "genTable", "channel": "shapes", "tableNumber": 10, "text": "LFO shapes",
     "bounds": {"left": 240, "top": 160, "width": 280, "height": 66},
     "samples": [0.5, 0.6913, 0.8536, 0.9619, 1, 0.9619, 0.8536, 0.6913,
                 0.5, 0.3087, 0.1464, 0.0381, 0, 0.0381, 0.1464, 0.3087,
                 0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875,
                 1, 0.875, 0.75, 0.625, 0.5, 0.375, 0.25, 0.125,
                 1, 1, 1, 1, 1, 1, 1, 1,
                 0, 0, 0, 0, 0, 0, 0, 0]},
    {"type": "label", "text": "Play a note to restart the LFO",
     "bounds": {"left": 20, "top": 236, "width": 500, "height": 18}, "align": "left"},
    {"type": "keyboard", "bounds": {"left": 20, "top": 258, "width": 500, "height": 90},
     "lowestNote": 48, "octaves": 3}
]
</Zorvane>
<CsOptions>
; Host MIDI reaches the orchestra only with MIDI input opened.
-M0
</CsOptions>
<CsInstruments>
; Stereo tremolo. The host sets sr and the channel counts; the widgets drive the channels
; "gain", "rate", "depth", "bypass" and "wave". MIDI notes (host or on-screen keyboard)
; restart the LFO at the start of its cycle.

ksmps = 32
nchnls = 2
nchnls_i = 2
0dbfs = 1

; LFO shapes, unipolar 0..1, one per "wave" item.
giSine     ftgen 1, 0, 1024, 19, 1, 0.5, 0, 0.5
giTriangle ftgen 2, 0, 1024, 7, 0, 512, 1, 512, 0
giSquare   ftgen 3, 0, 1024, 7, 1, 512, 1, 0, 0, 512, 0
; The three shapes side by side, shown by the "shapes" table widget.
giShapes   ftgen 10, 0, 3072, 18, 1, 1, 0, 1023, 2, 1, 1024, 2047, 3, 1, 2048, 3071

; Widget defaults, so the orchestra also runs outside the plug-in (which sets the channels
; from its parameters after this header has run).
chnset 1, "gain"
chnset 4, "rate"
chnset 0.5, "depth"
chnset 0, "bypass"
chnset 0, "wave"

; Every MIDI channel goes to the restart instrument, never to the effect itself.
massign 0, 2

gkRestart init 0

instr 1
    kGain   chnget "gain"
    kRate   chnget "rate"
    kDepth  chnget "depth"
    kBypass chnget "bypass"
    kWave   chnget "wave"

    kRate   limit kRate, 0.01, 100
    kDepth  limit kDepth, 0, 1
    kTable  = giSine + limit(round(kWave), 0, 2)
    kGain   port kGain, 0.02, 1
    kDry    port (kBypass >= 0.5 ? 1 : 0), 0.005

    ; A restart holds the phase at zero for one control period.
    aPhase, aSyncOut syncphasor kRate, a(gkRestart)
    gkRestart = 0

    aLfo    tableikt aPhase, kTable, 1, 0, 1
    aLfo    tone aLfo, 200 ; rounds the square's edges to avoid clicks
    aAmp    = (1 - kDepth * (1 - aLfo)) * kGain

    aInL, aInR ins
    aWet    = 1 - kDry
    outs aInL * (kDry + aWet * aAmp), aInR * (kDry + aWet * aAmp)
endin

instr 2
    gkRestart init 1
endin

</CsInstruments>
<CsScore>
; The effect runs for as long as the plug-in does.
i 1 0 z
</CsScore>
</CsoundSynthesizer>
