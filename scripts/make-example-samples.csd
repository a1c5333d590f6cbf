<CsoundSynthesizer>
<CsOptions>
-n -d -m0
</CsOptions>
<CsInstruments>
; The LoopPlayer example's sample files: half a second each at 44.1 kHz, 16-bit WAV, written
; into the current directory. Every tone holds a whole number of periods, so each file loops
; without a click.
sr = 44100
ksmps = 10
nchnls = 2
0dbfs = 1

gaLeft init 0
gaRight init 0

instr 1 ; 1-sine.wav, mono: 440 Hz
    aTone poscil 0.5, 440
    fout "1-sine.wav", 14, aTone
endin

instr 2 ; 2-noise.wav, mono: low-passed noise from a fixed seed
    aNoise rand 0.8, 0.25
    aNoise tone aNoise, 2000
    fout "2-noise.wav", 14, aNoise
endin

instr 3 ; one drum hit of 3-beat.wav: p4 0 left, 1 right; p5 its pitch
    aEnv expon 0.6, p3, 0.001
    aPitch expon p5, p3, p5 / 3
    aHit poscil aEnv, aPitch
    gaLeft += aHit * (1 - p4)
    gaRight += aHit * p4
endin

instr 4 ; 3-beat.wav, stereo: writes the hits of instr 3
    fout "3-beat.wav", 14, gaLeft, gaRight
    clear gaLeft, gaRight
endin

instr 10 ; 10-chord.wav, stereo: 200 and 250 Hz on the left, 250 and 300 Hz on the right
    aLow poscil 0.25, 200
    aMid poscil 0.25, 250
    aHigh poscil 0.25, 300
    fout "10-chord.wav", 14, aLow + aMid, aMid + aHigh
endin
</CsInstruments>
<CsScore>
i 1 0 0.5
i 2 0 0.5
i 3 0     0.125 0 120
i 3 0.125 0.125 1 240
i 3 0.25  0.125 0 120
i 3 0.375 0.125 1 480
i 4 0 0.5
i 10 0 0.5
</CsScore>
</CsoundSynthesizer>
