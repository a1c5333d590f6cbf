<CsoundSynthesizer>
<CsOptions>
-d -W -s -o chord.wav
</CsOptions>
<CsInstruments>
; The main job's input: three seconds of a C major chord, each note a soft sawtooth with its
; own place between the channels, fading in and out so that the file starts and ends in
; silence.
sr = 44100
ksmps = 32
nchnls = 2
0dbfs = 1

instr 1
    iPan = p5
    aEnv linseg 0, 0.05, 1, p3 - 0.55, 0.8, 0.5, 0
    aTone vco2 0.12, cpspch(p4)
    aTone butterlp aTone, 2400
    outs aTone * aEnv * sqrt(1 - iPan), aTone * aEnv * sqrt(iPan)
endin
</CsInstruments>
<CsScore>
i 1 0 3 7.00 0.2
i 1 0 3 7.04 0.5
i 1 0 3 7.07 0.8
i 1 0 3 8.00 0.5
</CsScore>
</CsoundSynthesizer>
