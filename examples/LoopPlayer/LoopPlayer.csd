<CsoundSynthesizer>
<Zorvane>
[
    {"type": "form", "caption": "LoopPlayer", "size": {"width": 600, "height": 380},
     "pluginId": "Loop", "channelConfig": "2-2"},
    {"type": "label", "text": "Loop Player",
     "bounds": {"left": 20, "top": 12, "width": 560, "height": 32},
     "font": {"size": 22, "colour": "#e8eaed"}},
    {"type": "combobox", "channel": "sample", "automatable": 0, "text": "Sample",
     "populate": {"directory": "samples", "fileType": "*.wav"}, "value": "",
     "bounds": {"left": 20, "top": 44, "width": 220, "height": 40}},
    {"type": "filebutton", "channel": "userFile", "text": "Open a file",
     "fileType": "*.wav;*.flac;*.ogg;*.mp3;*.aif;*.aiff",
     "bounds": {"left": 250, "top": 56, "width": 120, "height": 28}},
    {"type": "label", "channel": "sampleName", "text": "", "align": "left",
     "bounds": {"left": 380, "top": 56, "width": 200, "height": 28}},
    {"type": "genTable", "channel": "waveform", "tableNumber": 100,
     "bounds": {"left": 20, "top": 96, "width": 560, "height": 120}},
    {"type": "label", "channel": "playhead", "text": "",
     "bounds": {"left": 20, "top": 96, "width": 2, "height": 120},
     "colour": {"fill": "#8ab4f8"}},
    {"type": "label", "channel": "info", "text": "", "align": "left",
     "bounds": {"left": 20, "top": 222, "width": 560, "height": 18},
     "font": {"size": 11, "colour": "#9aa0a6"}},
    {"type": "button", "channel": "play", "text": {"on": "Playing", "off": "Play"},
     "bounds": {"left": 20, "top": 276, "width": 90, "height": 30}, "defaultValue": 1, "value": 1},
    {"type": "rslider", "channel": "speed", "text": "Speed",
     "bounds": {"left": 130, "top": 252, "width": 90, "height": 110},
     "range": {"min": 0.5, "max": 2, "defaultValue": 1, "skew": 1, "increment": 0.01}, "value": 1},
    {"type": "rslider", "channel": "sampleLevel", "text": "Sample",
     "bounds": {"left": 230, "top": 252, "width": 90, "height": 110},
     "range": {"min": 0, "max": 1, "defaultValue": 0.7, "skew": 1, "increment": 0.01}, "value": 0.7},
    {"type": "rslider", "channel": "inputLevel", "text": "Input",
     "bounds": {"left": 330, "top": 252, "width": 90, "height": 110},
     "range": {"min": 0, "max": 1, "defaultValue": 1, "skew": 1, "increment": 0.01}, "value": 1},
    {"type": "meter", "channel": "outputLevel", "text": "Output", "scale": "dB", "peakHold": 1.5,
     "bounds": {"left": 440, "top": 276, "width": 140, "height": 36}}
]
</Zorvane>
<CsInstruments>
; A looping sample player mixed with the input. The sample comes from the "sample" list (the
; files in the product's samples folder) or from any file chosen with "userFile"; the plug-in
; draws it in the "waveform" table and the orchestra moves the playhead across it.

ksmps = 32
nchnls = 2
nchnls_i = 2
0dbfs = 1

gSSample init ""      ; the file being shown and played
giPlayer init 0       ; the number of the player that sounds; the others fade out
gaSampleL init 0
gaSampleR init 0

instr 1 ; watches the page's choices and hands them to instr 2
    ; The page sets the string channel "sample" when an item is chosen in the list and
    ; "userFile" when a file is chosen in the file panel; instr 2 empties the other one, so
    ; the one that holds text is the latest choice. A reopened project has it in place before
    ; the first control period; a new one starts with the first bundled sample ("CSD_PATH"
    ; holds the product's folder).
    SChosen chnget "sample"
    SOpened chnget "userFile"
    SFolder chnget "CSD_PATH"
    gSSample strcat SFolder, "/samples/1-sine.wav"
    iStart = strlen(SChosen) > 0 ? 1 : (strlen(SOpened) > 0 ? 2 : 0)
    event_i "i", 2, 0, 0, iStart

    ; Only comparisons here: the init pass runs the inside of every k-rate if block.
    SChosenSeen init ""
    SOpenedSeen init ""
    kChosen = strcmpk(SChosen, SChosenSeen) != 0 ? 1 : 0
    kOpened = strcmpk(SOpened, SOpenedSeen) != 0 ? 1 : 0
    SChosenSeen strcpyk SChosen
    SOpenedSeen strcpyk SOpened
    kPlay, kPlayMoved zorvaneGetValue "play"
    if kChosen == 1 then
        event "i", 2, 0, 0, 1
    endif
    if kOpened == 1 then
        event "i", 2, 0, 0, 2
    endif
    if kPlayMoved == 1 then
        event "i", 2, 0, 0, 3
    endif
endin

instr 2 ; takes up a sample (p4 0: the first, 1: chosen in the list, 2: opened) or a new
        ; "play" state (p4 3): shows the file and starts a player for it
    SPath = gSSample
    if p4 == 1 then
        SPath chnget "sample"
    elseif p4 == 2 then
        SPath chnget "userFile"
    endif
    if strlen(SPath) == 0 igoto done ; a cancelled file panel sends empty text
    gSSample = SPath
    if p4 == 1 then
        chnset "", "userFile"
    elseif p4 == 2 then
        chnset "", "sample"
    endif
    if p4 != 3 then
        ; The plug-in reads the file named in a table widget's "file" into its table.
        zorvaneSet "waveform", "file", SPath
        zorvaneSet "sample", "value", SPath
        iSlash strrindex SPath, "/"
        SName strsub SPath, iSlash + 1
        zorvaneSet "sampleName", "text", SName
    endif

    ; Csound tells a sound file from any other file only by opening it: until the player has
    ; opened the file, the page says that it cannot be played.
    giPlayer += 1 ; the player that is running fades out
    zorvaneSet "info", "text", "Cannot play this file: it must be a mono or stereo sound file"
    zorvaneSet "playhead", "visible", 0
    iChannels = 0
    if filevalid(SPath) == 1 then
        iChannels filenchnls SPath
    endif
    if iChannels == 1 || iChannels == 2 then
        event_i "i", 10, 0, -1, giPlayer, chnget:i("play") >= 0.5 ? 1 : 0
    endif
done:
endin

instr 10 ; opens the current sample and describes it; with p5 1 it loops the sample into
         ; gaSampleL and gaSampleR and moves the playhead, with p5 0 it ends there
    kCurrent = giPlayer
    if kCurrent != p4 then
        turnoff
    endif
    SPath = gSSample
    iChannels filenchnls SPath
    iSeconds filelen SPath
    kSpeed zorvaneGetValue "speed"
    kSpeed limit kSpeed, 0.1, 4
    ; For a file that is no sound file diskin2 fails and the note ends in its init pass.
    if iChannels == 1 then
        aLeft diskin2 SPath, kSpeed, 0, 1
        aRight = aLeft
    else
        aLeft, aRight diskin2 SPath, kSpeed, 0, 1
    endif

    ; Triggers are read in the init pass too: "init 0" keeps a value left by an earlier note
    ; of this instrument from firing them there.
    kOpened init 0
    kPlaying init 0
    kStopped init 0
    kOpened = timeinstk() == 1 ? 1 : 0 ; the first control period: the file is open
    kPlaying = kOpened * p5
    kStopped = kOpened * (1 - p5)
    SInfo sprintf "%d channel(s), %.2f s at %d Hz", iChannels, iSeconds, filesr(SPath)
    zorvaneSet kOpened, "info", "text", SInfo
    zorvaneSet kOpened, "playhead", "visible", 1
    zorvaneSet kPlaying, "playhead", "colour.fill", "#8ab4f8"
    zorvaneSet kStopped, "playhead", "colour.fill", "#9aa0a6"
    if p5 == 0 then
        turnoff
    endif

    aFade linsegr 0, 0.01, 1, 0.03, 0
    gaSampleL += aLeft * aFade
    gaSampleR += aRight * aFade

    ; The playhead label travels over the table widget, 20 moves a second.
    iLeft zorvaneGet "waveform", "bounds.left"
    iWidth zorvaneGet "waveform", "bounds.width"
    kPhase phasor kSpeed / iSeconds
    kMove init 0
    kMove metro 20
    zorvaneSet kMove, "playhead", "bounds.left", iLeft + kPhase * (iWidth - 2)
endin

instr 20 ; mixes the sample with the input and drives the level meter
    kSampleLevel chnget "sampleLevel"
    kInputLevel chnget "inputLevel"
    kSampleLevel port kSampleLevel, 0.02, chnget:i("sampleLevel")
    kInputLevel port kInputLevel, 0.02, chnget:i("inputLevel")
    aInL, aInR ins
    aLeft = aInL * kInputLevel + gaSampleL * kSampleLevel
    aRight = aInR * kInputLevel + gaSampleR * kSampleLevel
    outs aLeft, aRight
    clear gaSampleL, gaSampleR

    kLevel rms (aLeft + aRight) * 0.5, 20
    zorvaneSetValue "outputLevel", kLevel
    ; The bar turns red for half a second after a peak at full scale.
    kPeakL max_k aLeft, 1, 1
    kPeakR max_k aRight, 1, 1
    kHold init 0
    kHold = max(kPeakL, kPeakR) >= 0.99 ? 0.5 : max(kHold - ksmps / sr, 0)
    kClipping = kHold > 0 ? 1 : 0
    kClipMoved changed kClipping
    zorvaneSet kClipMoved * kClipping, "outputLevel", "colour.tracker.fill", "#f28b82"
    zorvaneSet kClipMoved * (1 - kClipping), "outputLevel", "colour.tracker.fill", "#81c995"
endin

</CsInstruments>
<CsScore>
; The player runs for as long as the plug-in does.
i 1 0 z
i 20 0 z
</CsScore>
</CsoundSynthesizer>
