/*
 * Serialises an ItModule into one growing byte buffer, then hands that buffer to the file writer
 * when a path is given. The header and three pointer tables go out first with zeros for offsets
 * not yet known, and each zero is patched once the block it points to is about to be appended. The
 * order of the writes is therefore the file layout, and a field added, dropped or resized moves
 * everything behind it. The helpers share no state beyond the buffer passed to them.
 */
#include "it_writer.h"

#include <algorithm>
#include <cstring>

#include "byte_files.h"
#include "little_endian.h"

namespace modgen {
namespace {

constexpr uint16_t TRACKER_VERSION = 0x0214;
constexpr size_t INSTRUMENT_SIZE = 554;

struct Bytes {
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    void U16(uint32_t v) { PutLe16(b, v); }
    void U32(uint32_t v) { PutLe32(b, v); }
    void Text(const std::string &s, size_t width) {
        // Always leaves room for the terminating zero IT expects.
        for (size_t i = 0; i < width; ++i) U8(i + 1 < width && i < s.size() ? uint8_t(s[i]) : 0);
    }
    // Takes exactly four characters and writes no terminator, unlike Text, which would give up the
    // last byte to a zero.
    void Tag(const char *four) {
        for (int i = 0; i < 4; ++i) U8(uint8_t(four[i]));
    }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
    // Overwrites four bytes that are already in the buffer, so the place must have been reserved
    // by U32(0) or Zeros beforehand.
    void PatchU32(size_t at, uint32_t v) { SetLe32(b, at, v); }
    size_t Size() const { return b.size(); }
};

// Appends 82 bytes whatever the number of points: 6 of flags, count and loop nodes, 25 slots of 3
// bytes, and one closing zero. WriteInstrument counts on this fixed size.
void WriteEnvelope(Bytes &out, const ItEnvelope &env) {
    uint8_t flags = 0;
    size_t count = std::min<size_t>(env.points.size(), 25);
    if (env.enabled && count > 0) flags |= 1;
    if (env.loopBegin >= 0) flags |= 2;
    if (env.sustainBegin >= 0) flags |= 4;
    if (env.filter) flags |= 0x80;
    out.U8(flags);
    out.U8(uint32_t(count));
    // A loop node of -1 is stored as 0. Flag bits 2 and 4 tell a missing loop from one that starts
    // at node 0.
    out.U8(uint32_t(std::max(env.loopBegin, 0)));
    out.U8(uint32_t(std::max(env.loopEnd, 0)));
    out.U8(uint32_t(std::max(env.sustainBegin, 0)));
    out.U8(uint32_t(std::max(env.sustainEnd, 0)));
    for (size_t i = 0; i < 25; ++i) {
        if (i < count) {
            out.U8(uint8_t(env.points[i].value));
            out.U16(env.points[i].tick);
        } else {
            out.Zeros(3);
        }
    }
    out.U8(0);
}

// The fields up to the MIDI bank take 64 bytes, the note table 240 and the three envelopes 246,
// which makes 550.
void WriteInstrument(Bytes &out, const ItInstrument &ins) {
    size_t start = out.Size();
    out.Tag("IMPI");
    out.Text("", 12);
    out.U8(0);
    out.U8(ins.nna);
    out.U8(ins.duplicateCheckType);
    out.U8(ins.duplicateCheckAction);
    out.U16(ins.fadeOut);
    out.U8(0);   // pitch-pan separation
    out.U8(60);  // pitch-pan centre
    out.U8(ins.globalVolume);
    // Here bit 7 means the pan is not used, so "none" becomes 160, centre with the bit set. The
    // sample header uses bit 7 the other way round.
    out.U8(ins.defaultPan >= 0 ? uint32_t(ins.defaultPan) : 128 + 32);
    out.U8(0);  // random volume and pan variation: none, players draw them anew on every load
    out.U8(0);
    out.U16(TRACKER_VERSION);
    out.U8(1);  // number of samples
    out.U8(0);
    out.Text(ins.name, 26);
    // Bit 7 marks the value as in use, so a cutoff of 0 is written as 0x80 and stays distinct from
    // none, which is 0.
    out.U8(ins.filterCutoff >= 0 ? 0x80 | uint32_t(ins.filterCutoff) : 0);
    out.U8(ins.filterResonance >= 0 ? 0x80 | uint32_t(ins.filterResonance) : 0);
    out.U8(0);        // MIDI channel
    out.U8(0);        // MIDI program
    out.U16(0xFFFF);  // MIDI bank: none
    for (int note = 0; note < 120; ++note) {
        // Each key maps to itself, so the sample is played at the key's own pitch, and one sample
        // serves the whole keyboard.
        out.U8(uint32_t(note));
        out.U8(ins.sample);
    }
    WriteEnvelope(out, ins.volume);
    WriteEnvelope(out, ins.panning);
    WriteEnvelope(out, ins.pitch);
    // Four zeros fill up the 550 bytes. The subtraction is unsigned, so the fields above must
    // never add up to more than INSTRUMENT_SIZE.
    out.Zeros(start + INSTRUMENT_SIZE - out.Size());
}

// Returns where the sample data pointer sits, to patch it once the data is placed.
size_t WriteSampleHeader(Bytes &out, const ItSample &s) {
    out.Tag("IMPS");
    out.Text("", 12);
    out.U8(0);
    out.U8(s.globalVolume);
    uint8_t flags = 0x02;  // 16-bit
    if (!s.data.empty()) flags |= 0x01;
    if (s.loop) flags |= 0x10;
    if (s.loop && s.pingPong) flags |= 0x40;
    out.U8(flags);
    out.U8(s.defaultVolume);
    out.Text(s.name, 26);
    out.U8(0x01);  // signed samples
    // Bit 7 set means the default pan applies; without it the 32 is only a neutral filler.
    out.U8(s.defaultPan >= 0 ? 0x80 | uint32_t(s.defaultPan) : 32);
    // Length and loop points count sample frames, not bytes: 1000 frames are written as 1000
    // though they take 2000 bytes.
    out.U32(uint32_t(s.data.size()));
    out.U32(s.loop ? s.loopBegin : 0);
    out.U32(s.loop ? s.loopEnd : 0);
    out.U32(s.c5Speed);
    out.U32(0);
    out.U32(0);
    size_t pointerAt = out.Size();
    out.U32(0);
    out.U8(s.vibratoSpeed);
    out.U8(s.vibratoDepth);
    out.U8(s.vibratoRate);
    out.U8(s.vibratoType);
    return pointerAt;
}

// IT packing: a channel byte (with bit 7 when a new mask follows), the mask, then only the
// fields the mask names; repeats of a channel's last value cost only a mask bit.
void WritePattern(Bytes &out, const ItPattern &pat) {
    // The packed length stands in front of the rows, so they are collected here first and appended
    // after the header.
    Bytes data;
    uint8_t lastMask[64] = {};
    int lastNote[64], lastVolume[64];
    uint8_t lastInstrument[64] = {}, lastCommand[64] = {}, lastParam[64] = {};
    bool haveCommand[64] = {};
    // -1 equals no storable note or volume, while 0 is valid for both and would pass for a repeat
    // on the first cell.
    std::fill(std::begin(lastNote), std::end(lastNote), -1);
    std::fill(std::begin(lastVolume), std::end(lastVolume), -1);
    bool firstMask[64];
    std::fill(std::begin(firstMask), std::end(firstMask), true);
    for (int row = 0; row < pat.rows; ++row) {
        for (int ch = 0; ch < pat.channels && ch < 64; ++ch) {
            const ItCell &c = pat.At(row, ch);
            // A skipped cell leaves the channel's memory alone, so a later cell can still repeat
            // values across the gap.
            if (c.Empty()) continue;
            uint8_t mask = 0;
            if (c.note != NOTE_NONE) mask |= c.note == lastNote[ch] ? 0x10 : 0x01;
            if (c.instrument != 0) mask |= c.instrument == lastInstrument[ch] ? 0x20 : 0x02;
            if (c.volume >= 0) mask |= c.volume == lastVolume[ch] ? 0x40 : 0x04;
            if (c.command != 0)
                mask |= haveCommand[ch] && c.command == lastCommand[ch] && c.param == lastParam[ch]
                            ? 0x80
                            : 0x08;
            // Three cells in a row on channel 0 with note 60 and instrument 1 show the saving. The
            // first writes 0x81, 0x03, 60, 1; the second has mask 0x30 and writes 0x81, 0x30; the
            // third keeps that mask and writes only 0x01.
            if (firstMask[ch] || mask != lastMask[ch]) {
                data.U8(uint32_t(ch + 1) | 0x80);
                data.U8(mask);
                lastMask[ch] = mask;
                firstMask[ch] = false;
            } else {
                data.U8(uint32_t(ch + 1));
            }
            if (mask & 0x01) data.U8(uint32_t(c.note)), lastNote[ch] = c.note;
            if (mask & 0x02) data.U8(c.instrument), lastInstrument[ch] = c.instrument;
            if (mask & 0x04) data.U8(uint32_t(c.volume)), lastVolume[ch] = c.volume;
            if (mask & 0x08) {
                data.U8(c.command);
                data.U8(c.param);
                lastCommand[ch] = c.command;
                lastParam[ch] = c.param;
                haveCommand[ch] = true;
            }
        }
        // Zero ends the row. Channel bytes start at 1, so they cannot be mistaken for it.
        data.U8(0);
    }
    out.U16(uint32_t(data.Size()));
    out.U16(uint32_t(pat.rows));
    out.Zeros(4);
    out.b.insert(out.b.end(), data.b.begin(), data.b.end());
}

}  // namespace

std::vector<uint8_t> WriteIt(const ItModule &m) {
    Bytes out;
    std::vector<uint8_t> orders = m.orders;
    // The end mark is part of the order count written below.
    orders.push_back(255);
    std::string message;
    for (char ch : m.message) message.push_back(ch == '\n' ? '\r' : ch);
    // The terminating zero counts towards the stored message length.
    if (!message.empty()) message.push_back('\0');

    out.Tag("IMPM");
    out.Text(m.name, 26);
    out.U8(m.rowsPerBeat);
    out.U8(m.rowsPerMeasure);
    out.U16(uint32_t(orders.size()));
    out.U16(uint32_t(m.instruments.size()));
    out.U16(uint32_t(m.samples.size()));
    out.U16(uint32_t(m.patterns.size()));
    out.U16(TRACKER_VERSION);
    out.U16(TRACKER_VERSION);
    uint16_t flags = 0x01 | 0x04;  // stereo, instruments
    if (m.linearSlides) flags |= 0x08;
    out.U16(flags);
    uint16_t special = 0x04;  // row highlight present
    if (!message.empty()) special |= 0x01;
    out.U16(special);
    out.U8(m.globalVolume);
    out.U8(m.mixVolume);
    out.U8(m.initialSpeed);
    out.U8(m.initialTempo);
    out.U8(m.panSeparation);
    out.U8(0);  // pitch wheel depth
    out.U16(uint32_t(message.size()));
    size_t messageOffsetAt = out.Size();
    // Stays 0 when there is no message.
    out.U32(0);
    out.U32(0);
    for (int c = 0; c < 64; ++c) out.U8(m.channelPan[c]);
    for (int c = 0; c < 64; ++c) out.U8(m.channelVolume[c]);

    for (uint8_t o : orders) out.U8(o);
    // The three tables follow the orders without a gap, because a reader finds them by counting
    // from the 192-byte header. With three orders and the end mark they start at byte 196.
    size_t instrumentPointers = out.Size();
    out.Zeros(4 * m.instruments.size());
    size_t samplePointers = out.Size();
    out.Zeros(4 * m.samples.size());
    size_t patternPointers = out.Size();
    out.Zeros(4 * m.patterns.size());

    if (!message.empty()) {
        out.PatchU32(messageOffsetAt, uint32_t(out.Size()));
        for (char ch : message) out.U8(uint8_t(ch));
    }
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        out.PatchU32(instrumentPointers + 4 * i, uint32_t(out.Size()));
        WriteInstrument(out, m.instruments[i]);
    }
    std::vector<size_t> dataPointerAt;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        out.PatchU32(samplePointers + 4 * i, uint32_t(out.Size()));
        dataPointerAt.push_back(WriteSampleHeader(out, m.samples[i]));
    }
    for (size_t i = 0; i < m.patterns.size(); ++i) {
        out.PatchU32(patternPointers + 4 * i, uint32_t(out.Size()));
        WritePattern(out, m.patterns[i]);
    }
    for (size_t i = 0; i < m.samples.size(); ++i) {
        // An empty sample keeps data pointer 0, matching the sample flag that WriteSampleHeader
        // leaves clear.
        if (m.samples[i].data.empty()) continue;
        out.PatchU32(dataPointerAt[i], uint32_t(out.Size()));
        for (int16_t v : m.samples[i].data) out.U16(uint16_t(v));
    }
    return out.b;
}

bool WriteItFile(const ItModule &module, const std::string &path) {
    return WriteBytes(path, WriteIt(module));
}

}  // namespace modgen
