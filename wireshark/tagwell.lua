-- tagwell.lua: a Wireshark dissector for tagwell line captures.
--
-- A capture made by libtagwell (TAGWELL_CAPTURE) or by tagwell-sim --record
-- holds one packet per chunk written to or read from the module's serial
-- line, with link type USER0 (147) and the direction in the packet flags.
-- This dissector splits each direction's bytes into the module's frames,
-- whatever chunks they came in, and decodes them by name:
--
--   reader frames  A0 len addr cmd data... cs       (cs: two's complement of the sum)
--   Magic frames   BB type cmd PL(2) data... cs 7E  (cs: sum from type to the last data byte)
--   the Magic module's boot-loader bytes (FE/FF sync, B5 handover, DB/BF start,
--   FD, the firmware image, D3 x 6)
--
-- A header byte anywhere starts a candidate; it is a frame when its length is
-- one the family allows, all of it has come and it verifies (checksum; Magic
-- end mark). A candidate that fails gives its bytes back: its header is a
-- stray byte, and the search goes on from the byte after it, so a frame
-- behind a false header is found (a whole candidate that fails is shown
-- decoded as tagwell.rejected where no frame starts inside it). A candidate
-- whose rest has not come waits for later packets, unless a whole frame
-- follows its header and ends where the bytes end or another header starts.
-- At the capture's end (tshark -2, or Wireshark once the file is read) what
-- still waits is given back as the line's end gives it back. Bytes that
-- start no frame are marked as stray bytes.
--
-- Use:   wireshark -X lua_script:tagwell.lua capture.pcapng
--        tshark -X lua_script:tagwell.lua -r capture.pcapng -V
-- or copy this file into ~/.local/lib/wireshark/plugins/.
--
-- Filters: tagwell.command_name == "InventoryReal", tagwell.checksum.status == "BAD",
-- tagwell.epc, tagwell.rssi < -60 (dBm, both families), tagwell.rssi.raw (the
-- byte as it came), tagwell.magic.error, tagwell.stray, tagwell.rejected,
-- tagwell.boot.
-- Preference tagwell.family (auto, reader, magic): a terminal carries one
-- module, and a frame of the other family is stray bytes there.

-- Loaded twice (a personal plugin and -X lua_script: both), the second
-- copy stands down and the first decodes, rather than tshark failing.
local registered, tagwell = pcall(Proto, "tagwell", "tagwell serial line")
if not registered then return end

-- The frame bounds, kept equal to the library's by a test
-- (tests/sim/protocol_test.cpp): the header, the bytes up to and including
-- the length field, and the longest frame a module sends (a longer length
-- field is garbage).
local READER_HEADER = 0xA0
local READER_HEAD = 2
local READER_SHORTEST = 5
local READER_LONGEST_FRAME = 257
local MAGIC_HEADER = 0xBB
local MAGIC_HEAD = 5
local MAGIC_OVERHEAD = 7
local MAGIC_LONGEST_FRAME = 512
local MAGIC_LAST_TYPE = 0x02 -- a notification; 00 commands and 01 answers come before it
local MAGIC_END = 0x7E

-- The module's firmware image, sent after the boot loader's transfer mark.
tagwell.prefs.image_size = Pref.uint("Firmware image size", 14388,
    "Bytes of firmware image that follow the boot loader's transfer mark FD")
local FAMILY_AUTO, FAMILY_READER, FAMILY_MAGIC = 0, 1, 2
tagwell.prefs.family = Pref.enum("Module family", FAMILY_AUTO,
    "The family of the terminal's module: frames of the other family are stray bytes", {
        { 1, "auto", FAMILY_AUTO },
        { 2, "reader", FAMILY_READER },
        { 3, "magic", FAMILY_MAGIC },
    }, false)

-- Command names, as tagwell-sim --trace shows them.
local reader_commands = {
    [0x60] = "ReadGpioValue",
    [0x61] = "WriteGpioValue",
    [0x62] = "SetAntDetector",
    [0x63] = "GetAntDetector",
    [0x67] = "SetReaderIdentifier",
    [0x68] = "GetReaderIdentifier",
    [0x69] = "SetRfProfile",
    [0x6A] = "GetRfProfile",
    [0x70] = "ResetDevice",
    [0x72] = "GetFirmwareVersion",
    [0x73] = "SetReaderAddress",
    [0x74] = "SetWorkAntenna",
    [0x75] = "GetWorkAntenna",
    [0x76] = "SetOutputPower",
    [0x77] = "GetOutputPower",
    [0x78] = "SetFrequencyRegion",
    [0x79] = "GetFrequencyRegion",
    [0x7A] = "SetBeepMode",
    [0x7B] = "GetReaderTemperature",
    [0x7C] = "SetDrmMode",
    [0x7D] = "GetDrmMode",
    [0x7E] = "GetRFReturnLoss",
    [0x80] = "Inventory",
    [0x81] = "ReadTag",
    [0x82] = "WriteTag",
    [0x83] = "LockTag",
    [0x84] = "KillTag",
    [0x85] = "SetAccessEpcMatch",
    [0x86] = "GetAccessEpcMatch",
    [0x89] = "InventoryReal",
    [0x8A] = "FastSwitchInventory",
    [0x8B] = "CustomizedInventory",
    [0x8C] = "SetFastTid",
    [0x8E] = "GetFastTid",
    [0x90] = "GetInventoryBuffer",
    [0x91] = "GetAndResetInventoryBuffer",
    [0x92] = "GetInventoryBufferTagCount",
    [0x93] = "ResetInventoryBuffer",
    [0x94] = "SetBufferDataFrameInterval",
    [0x95] = "GetBufferDataFrameInterval",
    [0xB0] = "InventoryISO18000",
    [0xB1] = "ReadTagISO18000",
    [0xB2] = "WriteTagISO18000",
    [0xB3] = "LockTagISO18000",
    [0xB4] = "QueryTagISO18000",
}

local magic_commands = {
    [0x07] = "SetFrequency",
    [0x0C] = "Select",
    [0x0D] = "Query",
    [0x0E] = "SetQuery",
    [0x12] = "SetSelect",
    [0x1A] = "SetIOParameter",
    [0x22] = "Inventory",
    [0x27] = "MultiInventory",
    [0x28] = "StopMultiInventory",
    [0x39] = "ReadLable",
    [0x49] = "WriteLable",
    [0x65] = "Kill",
    [0x82] = "Lock",
    [0xAA] = "GetChannel",
    [0xAB] = "SetChannel",
    [0xAD] = "SetAutoFrequencyHopping",
    [0xB0] = "SetContinuousCarrier",
    [0xB6] = "SetTransmissionPower",
    [0xB7] = "GetTransmissionPower",
    [0xF0] = "SetParameter",
    [0xF1] = "GetParameter",
    [0xF2] = "ScanJammer",
    [0xF3] = "TestRssi",
}

local MAGIC_ERROR = 0xFF
local magic_types = { [0x00] = "command", [0x01] = "answer", [0x02] = "notification" }

-- Boot-loader bytes.
local SYNC_REQUEST, SYNC_ANSWER = 0xFE, 0xFF
local HANDOVER = 0xB5
local START_REQUEST, START_ANSWER = 0xDB, 0xBF
local TRANSFER_MARK = 0xFD
local END_MARK, END_MARKS = 0xD3, 6
local boot_requests = {
    [SYNC_REQUEST] = "sync request FE",
    [HANDOVER] = "handover B5",
    [START_REQUEST] = "start request DB",
    [TRANSFER_MARK] = "transfer mark FD, the firmware image follows",
}
-- What each request awaits.
local boot_answers = {
    [SYNC_REQUEST] = { byte = SYNC_ANSWER, name = "sync answer FF" },
    [START_REQUEST] = { byte = START_ANSWER, name = "start answer BF, the transfer may begin" },
}
-- An image transfer goes out byte after byte; a pause this long ends it.
local IMAGE_PAUSE = 0.5

local f = {
    direction = ProtoField.string("tagwell.direction", "Direction"),
    family = ProtoField.string("tagwell.family", "Family"),
    frame = ProtoField.bytes("tagwell.frame", "Frame"),
    reassembled = ProtoField.framenum("tagwell.reassembled_from", "Frame begins in packet"),
    header = ProtoField.uint8("tagwell.header", "Header", base.HEX),
    command = ProtoField.uint8("tagwell.command", "Command", base.HEX),
    command_name = ProtoField.string("tagwell.command_name", "Command name"),
    length = ProtoField.uint8("tagwell.reader.len", "Length", base.DEC),
    address = ProtoField.uint8("tagwell.reader.address", "Reader address", base.HEX),
    type = ProtoField.uint8("tagwell.magic.type", "Frame type", base.HEX, magic_types),
    pl = ProtoField.uint16("tagwell.magic.pl", "Parameter length (PL)", base.DEC),
    end_mark = ProtoField.uint8("tagwell.magic.end", "End mark", base.HEX),
    error = ProtoField.uint8("tagwell.magic.error", "Error code", base.HEX),
    data = ProtoField.bytes("tagwell.data", "Data"),
    checksum = ProtoField.uint8("tagwell.checksum", "Checksum", base.HEX),
    checksum_status = ProtoField.string("tagwell.checksum.status", "Checksum status"),
    freq_ant = ProtoField.uint8("tagwell.reader.freq_ant", "Frequency and antenna", base.HEX),
    pc = ProtoField.uint16("tagwell.pc", "PC", base.HEX),
    epc = ProtoField.bytes("tagwell.epc", "EPC"),
    crc = ProtoField.uint16("tagwell.crc", "CRC", base.HEX),
    rssi = ProtoField.int16("tagwell.rssi", "RSSI (dBm)", base.DEC),
    rssi_raw = ProtoField.uint8("tagwell.rssi.raw", "RSSI byte", base.HEX),
    stray = ProtoField.bytes("tagwell.stray", "Stray bytes"),
    rejected = ProtoField.bytes("tagwell.rejected", "Not a frame: its checksum or end mark fails"),
    partial = ProtoField.bytes("tagwell.partial", "Part of a frame"),
    lost = ProtoField.bytes("tagwell.lost", "Start of a frame whose rest never came"),
    boot = ProtoField.string("tagwell.boot", "Boot loader"),
    boot_byte = ProtoField.uint8("tagwell.boot.byte", "Boot loader byte", base.HEX),
    image = ProtoField.bytes("tagwell.image", "Firmware image"),
    image_offset = ProtoField.uint32("tagwell.image.offset", "Firmware image offset", base.DEC),
}
tagwell.fields = f

local e = {
    bad_checksum = ProtoExpert.new("tagwell.checksum.bad", "Bad checksum", expert.group.CHECKSUM,
        expert.severity.ERROR),
    stray = ProtoExpert.new("tagwell.stray.expert", "Stray bytes: no frame starts here", expert.group.PROTOCOL,
        expert.severity.WARN),
    -- A garbled frame on the line, not a packet the dissector cannot read.
    no_end = ProtoExpert.new("tagwell.magic.end.missing", "End mark missing", expert.group.PROTOCOL,
        expert.severity.ERROR),
    lost = ProtoExpert.new("tagwell.lost.expert", "Incomplete frame: its rest never came (flushed or lost)",
        expert.group.SEQUENCE, expert.severity.WARN),
    unawaited = ProtoExpert.new("tagwell.boot.unawaited", "Not the awaited boot-loader answer",
        expert.group.SEQUENCE, expert.severity.WARN),
}
tagwell.experts = e

local f_interface = Field.new("frame.interface_id")
local f_flags_direction = Field.new("frame.packet_flags_direction")

local OUTBOUND, INBOUND = "out", "in"

local function direction_of(pinfo)
    local flags = f_flags_direction()
    if flags then
        if flags.value == 2 then return OUTBOUND end
        if flags.value == 1 then return INBOUND end
    end
    if pinfo.p2p_dir == 0 then return OUTBOUND end
    return INBOUND
end

local function hex(bytes)
    local parts = {}
    for i = 1, #bytes do parts[i] = string.format("%02X", bytes:byte(i)) end
    return table.concat(parts, " ")
end

-- The frame length the candidate at position at of bytes (1-based)
-- announces: nil while its head has not all come, false when no frame starts
-- there.
local function frame_length(bytes, at)
    local first = bytes:byte(at)
    local family = tagwell.prefs.family
    local left = #bytes - at + 1
    if first == READER_HEADER and family ~= FAMILY_MAGIC then
        if left < READER_HEAD then return nil end
        local length = READER_HEAD + bytes:byte(at + 1)
        if length < READER_SHORTEST or length > READER_LONGEST_FRAME then return false end
        return length
    elseif first == MAGIC_HEADER and family ~= FAMILY_READER then
        if left >= 2 and bytes:byte(at + 1) > MAGIC_LAST_TYPE then return false end
        if left < MAGIC_HEAD then return nil end
        local length = MAGIC_OVERHEAD + bytes:byte(at + 3) * 256 + bytes:byte(at + 4)
        if length > MAGIC_LONGEST_FRAME then return false end
        return length
    end
    return false
end

-- A tag's RSSI byte in dBm, as tagwell.uhf's TagRead reads it. Magic: a
-- signed byte. Reader: a byte of 80 to FF is a signed byte too; 00 to 7F is
-- the module's index scale, dBm being the byte less 129.
local function reader_dbm(raw)
    if raw >= 0x80 then return raw - 256 end
    return raw - 129
end

local function magic_dbm(raw)
    if raw >= 0x80 then return raw - 256 end
    return raw
end

-- The RSSI in dBm with its byte beside it.
local function rssi_items(tree, range, dbm)
    local raw = range:uint()
    tree:add(f.rssi, range, dbm(raw)):append_text(string.format(" (byte 0x%02X)", raw))
    tree:add(f.rssi_raw, range)
    return dbm(raw)
end

-- Whether the whole frame of length bytes at at verifies: its checksum, and
-- a Magic frame's end mark.
local function verifies(bytes, at, length)
    local sum = 0
    if bytes:byte(at) == READER_HEADER then
        for i = at, at + length - 1 do sum = sum + bytes:byte(i) end
        return sum % 256 == 0
    end
    for i = at + 1, at + length - 3 do sum = sum + bytes:byte(i) end
    return sum % 256 == bytes:byte(at + length - 2) and bytes:byte(at + length - 1) == MAGIC_END
end

local function is_header(byte)
    local family = tagwell.prefs.family
    return (byte == READER_HEADER and family ~= FAMILY_MAGIC) or (byte == MAGIC_HEADER and family ~= FAMILY_READER)
end

-- The length of the whole frame that verifies at at, or nil.
local function whole_frame(bytes, at)
    local length = frame_length(bytes, at)
    if length and #bytes - at + 1 >= length and verifies(bytes, at, length) then return length end
    return nil
end

-- Whether a whole frame follows the candidate at at and ends where the bytes
-- end or another header starts: frames come back to back, so the candidate
-- would have had to hold it.
local function whole_frame_behind(bytes, at)
    for behind = at + 1, #bytes do
        local length = whole_frame(bytes, behind)
        if length then
            local next_byte = bytes:byte(behind + length)
            if next_byte == nil or is_header(next_byte) then return true end
        end
    end
    return false
end

-- The per-direction state of the first pass, and what it found in each packet.
local streams
local pieces_of

local function new_stream()
    return {
        pending = "", -- the start of a frame, from earlier packets
        pending_from = nil,
        interface = nil,
        image_left = 0, -- outbound: image bytes still to come
        image_done = 0,
        end_marks = 0, -- outbound: end-marker bytes still expected
        last_time = nil,
        boot_request = nil, -- outbound: the last boot-loader request
        last_packet = nil, -- the direction's last packet so far
    }
end

local finished

function tagwell.init()
    streams = { [OUTBOUND] = new_stream(), [INBOUND] = new_stream() }
    pieces_of = {}
    finished = false
end

-- Splits one packet's bytes, on the first pass; with ending, settles what the
-- stream still holds as the line's end does (packet is then empty). A
-- piece: kind, its first and last byte within the packet (below 1 for bytes
-- carried from earlier packets), and for pieces that began in an earlier
-- packet, that packet and the bytes. Whole candidates that fail are listed
-- in pieces.rejected.
local settle_stream

local function split(pinfo, direction, packet, ending)
    local stream = streams[direction]
    local other = streams[direction == OUTBOUND and INBOUND or OUTBOUND]
    local pieces = { rejected = {} }

    if not ending then
        local interface = f_interface() and f_interface().value or 0
        local now = pinfo.abs_ts
        -- A reopened line (a new interface) starts afresh: the old line's
        -- end gives back what still waited there.
        if stream.interface ~= nil and stream.interface ~= interface then settle_stream(pinfo, direction) end
        stream.interface = interface
        if direction == OUTBOUND and stream.image_left > 0 and stream.last_time
            and now - stream.last_time > IMAGE_PAUSE then
            stream.image_left = 0
        end
        stream.last_time = now
        stream.last_packet = pinfo.number
    end

    local carried = #stream.pending
    local bytes = stream.pending .. packet
    local from = stream.pending_from
    local at = 1
    -- Carried bytes given back after a candidate that never became whole.
    local giving_up = false

    -- A rejected candidate is shown only where no frame starts inside it.
    local function settled()
        local shown = { rejected = {} }
        for _, piece in ipairs(pieces) do shown[#shown + 1] = piece end
        for _, rejected in ipairs(pieces.rejected) do
            local covered = false
            for _, piece in ipairs(pieces) do
                if piece.kind == "frame" and piece.first >= rejected.first and piece.first <= rejected.last then
                    covered = true
                end
            end
            if not covered then shown.rejected[#shown.rejected + 1] = rejected end
        end
        return shown
    end

    local function add(kind, first, last, extra)
        local piece = extra or {}
        piece.kind = kind
        piece.first = first - carried -- 1-based within the packet; below 1 for carried bytes
        piece.last = last - carried
        if first <= carried then
            piece.from = from
            piece.bytes = bytes:sub(first, last)
        end
        local previous = pieces[#pieces]
        if (kind == "stray" or kind == "lost") and previous and previous.kind == kind
            and previous.last == piece.first - 1 and (previous.from == nil) == (piece.from == nil) then
            previous.last = piece.last
            if piece.from then previous.bytes = previous.bytes .. piece.bytes end
            return
        end
        pieces[#pieces + 1] = piece
    end

    local function stray(position)
        if position <= carried then
            add(giving_up and "lost" or "stray", position, position)
        else
            add("stray", position, position)
        end
    end

    while at <= #bytes do
        local byte = bytes:byte(at)
        if direction == OUTBOUND and stream.image_left > 0 and at > carried then
            local count = math.min(stream.image_left, #bytes - at + 1)
            add("image", at, at + count - 1, { offset = stream.image_done })
            stream.image_done = stream.image_done + count
            stream.image_left = stream.image_left - count
            if stream.image_left == 0 then stream.end_marks = END_MARKS end
            at = at + count
        elseif direction == OUTBOUND and stream.end_marks > 0 and byte == END_MARK and at > carried then
            stream.end_marks = stream.end_marks - 1
            add("boot", at, at, { name = "end marker D3, " .. (END_MARKS - stream.end_marks) .. " of " .. END_MARKS })
            at = at + 1
        elseif carried == 0 and #packet == 1 and direction == OUTBOUND and boot_requests[byte] then
            -- The boot loader's requests go out a byte a write, between frames.
            stream.boot_request = byte
            add("boot", at, at, { name = boot_requests[byte] })
            if byte == TRANSFER_MARK then
                stream.image_left = tagwell.prefs.image_size
                stream.image_done = 0
                stream.end_marks = 0
            end
            at = at + 1
        elseif carried == 0 and #packet == 1 and direction == INBOUND and other.boot_request
            and boot_answers[other.boot_request] and frame_length(bytes, at) == false then
            local awaited = boot_answers[other.boot_request]
            if byte == awaited.byte then
                add("boot", at, at, { name = awaited.name })
            else
                add("boot", at, at, { name = string.format("answer %02X, not the awaited %02X", byte, awaited.byte),
                    unawaited = true })
            end
            at = at + 1
        else
            local length = frame_length(bytes, at)
            if length and #bytes - at + 1 >= length then
                if verifies(bytes, at, length) then
                    add("frame", at, at + length - 1)
                    giving_up = false
                    -- A frame after the boot loader's bytes: the firmware runs.
                    if direction == OUTBOUND then stream.boot_request = nil end
                    at = at + length
                else
                    -- A whole candidate that fails gives its bytes back.
                    local rejected = { first = at - carried, last = at + length - 1 - carried }
                    if at <= carried then rejected.bytes = bytes:sub(at, at + length - 1) end
                    pieces.rejected[#pieces.rejected + 1] = rejected
                    stray(at)
                    at = at + 1
                end
            elseif length == false then
                stray(at)
                at = at + 1
            elseif ending or whole_frame_behind(bytes, at) then
                -- A candidate that can no longer be whole: its rest never
                -- came (a flush discarded it, or it was lost).
                if at <= carried then giving_up = true end
                stray(at)
                at = at + 1
            else
                -- The frame goes on in a later packet.
                stream.pending = bytes:sub(at)
                if at > carried then stream.pending_from = pinfo.number end
                if #bytes > carried then add("partial", math.max(at, carried + 1), #bytes) end
                return settled()
            end
        end
    end
    stream.pending = ""
    stream.pending_from = nil
    return settled()
end

-- The line's end: what the direction still holds is settled in its last
-- packet, in place of the part of a frame shown there.
settle_stream = function(pinfo, direction)
    local stream = streams[direction]
    local pieces = stream.last_packet and pieces_of[stream.last_packet]
    if stream.pending ~= "" and pieces then
        if pieces[#pieces] and pieces[#pieces].kind == "partial" then pieces[#pieces] = nil end
        local settled = split(pinfo, direction, "", true)
        for _, piece in ipairs(settled) do pieces[#pieces + 1] = piece end
        for _, rejected in ipairs(settled.rejected) do pieces.rejected[#pieces.rejected + 1] = rejected end
    end
    stream.pending = ""
    stream.pending_from = nil
end

-- The capture's end, once its first pass is over.
local function finish(pinfo)
    finished = true
    for direction in pairs(streams) do settle_stream(pinfo, direction) end
end

local function command_label(names, command)
    local name = names[command]
    if name then return name end
    return "unknown command"
end

local function checksum_item(tree, range, good, checksum_value, expected)
    local item = tree:add(f.checksum, range)
    tree:add(f.checksum_status, range, good and "good" or "BAD")
    if good then
        item:append_text(" [good]")
    else
        item:append_text(string.format(" [BAD, should be 0x%02X]", expected))
        item:add_proto_expert_info(e.bad_checksum)
    end
    return item
end

-- A reader frame: A0 len addr cmd data... cs.
local function reader_frame(tvb, tree, direction, field)
    local length = tvb:len()
    local command = tvb(3, 1):uint()
    local name = command_label(reader_commands, command)
    local sum = 0
    for i = 0, length - 2 do sum = sum + tvb(i, 1):uint() end
    local expected = (256 - sum % 256) % 256
    local checksum_value = tvb(length - 1, 1):uint()
    local good = checksum_value == expected

    local label = string.format("%s (%02X)", name, command)
    local sub = tree:add(field, tvb(0, length))
    sub:set_text(string.format("%s: %s  len %d  checksum %s", field == f.frame and "Reader frame" or "Not a frame",
        label, tvb(1, 1):uint(), good and "good" or "BAD"))
    sub:add(f.family, tvb(0, 1), "reader")
    sub:add(f.header, tvb(0, 1))
    sub:add(f.length, tvb(1, 1))
    sub:add(f.address, tvb(2, 1))
    sub:add(f.command, tvb(3, 1)):append_text(" (" .. name .. ")")
    sub:add(f.command_name, tvb(3, 1), name)
    if length > 5 then
        local data = sub:add(f.data, tvb(4, length - 5))
        -- A real-time inventory's tag: A0 len addr 89 freqAnt pc(2) epc(n) rssi cs.
        if direction == INBOUND and command == 0x89 and length > 12 then
            data:add(f.freq_ant, tvb(4, 1))
            data:add(f.pc, tvb(5, 2))
            data:add(f.epc, tvb(7, length - 9))
            local dbm = rssi_items(data, tvb(length - 2, 1), reader_dbm)
            label = label .. "  tag EPC " .. hex(tvb(7, length - 9):raw()) .. " rssi " .. dbm
        -- The inventory buffer's tag: A0 len addr cmd count(2) dataLen pc(2) epc(n) crc(2) rssi freqAnt invCount cs.
        elseif direction == INBOUND and (command == 0x90 or command == 0x91) and length >= 15 then
            local tag_length = tvb(6, 1):uint()
            if tag_length >= 4 and 7 + tag_length + 4 <= length then
                data:add(f.pc, tvb(7, 2))
                data:add(f.epc, tvb(9, tag_length - 4))
                data:add(f.crc, tvb(5 + tag_length, 2))
                local dbm = rssi_items(data, tvb(7 + tag_length, 1), reader_dbm)
                data:add(f.freq_ant, tvb(8 + tag_length, 1))
                label = label .. "  tag EPC " .. hex(tvb(9, tag_length - 4):raw()) .. " rssi " .. dbm
            end
        end
    end
    checksum_item(sub, tvb(length - 1, 1), good, checksum_value, expected)
    return label .. (good and "" or "  checksum BAD"), good
end

-- A Magic frame: BB type cmd PL(2) data... cs 7E.
local function magic_frame(tvb, tree, direction, field)
    local length = tvb:len()
    local frame_type = tvb(1, 1):uint()
    local command = tvb(2, 1):uint()
    local pl = tvb(3, 2):uint()
    local sum = 0
    for i = 1, length - 3 do sum = sum + tvb(i, 1):uint() end
    local expected = sum % 256
    local checksum_value = tvb(length - 2, 1):uint()
    local good = checksum_value == expected
    local ended = tvb(length - 1, 1):uint() == MAGIC_END

    local label
    local name
    if command == MAGIC_ERROR then
        name = "error"
        label = string.format("error %02X (FF)", pl >= 1 and tvb(5, 1):uint() or 0)
    else
        name = command_label(magic_commands, command)
        label = string.format("%s (%02X)", name, command)
    end
    if frame_type == 0x02 then
        label = label .. " notification"
    elseif (direction == INBOUND and frame_type ~= 0x01) or (direction == OUTBOUND and frame_type ~= 0x00) then
        label = label .. string.format(" type %02X", frame_type)
    end

    local sub = tree:add(field, tvb(0, length))
    sub:set_text(string.format("%s: %s  PL %d  checksum %s%s", field == f.frame and "Magic frame" or "Not a frame",
        label, pl, good and "good" or "BAD", ended and "" or "  end mark missing"))
    sub:add(f.family, tvb(0, 1), "Magic")
    sub:add(f.header, tvb(0, 1))
    sub:add(f.type, tvb(1, 1))
    sub:add(f.command, tvb(2, 1)):append_text(" (" .. name .. ")")
    sub:add(f.command_name, tvb(2, 1), name)
    sub:add(f.pl, tvb(3, 2))
    if pl > 0 then
        local data = sub:add(f.data, tvb(5, pl))
        if command == MAGIC_ERROR then
            data:add(f.error, tvb(5, 1))
        -- An inventory notification: BB 02 22 PL rssi pc(2) epc(n) crc(2) cs 7E.
        elseif frame_type == 0x02 and command == 0x22 and pl >= 5 then
            local dbm = rssi_items(data, tvb(5, 1), magic_dbm)
            data:add(f.pc, tvb(6, 2))
            if pl > 5 then data:add(f.epc, tvb(8, pl - 5)) end
            data:add(f.crc, tvb(3 + pl, 2))
            label = label .. "  tag EPC " .. hex(tvb(8, pl - 5):raw()) .. " rssi " .. dbm
        end
    end
    checksum_item(sub, tvb(length - 2, 1), good, checksum_value, expected)
    local end_item = sub:add(f.end_mark, tvb(length - 1, 1))
    if not ended then end_item:add_proto_expert_info(e.no_end) end
    if not good then label = label .. "  checksum BAD" end
    if not ended then label = label .. "  end mark missing" end
    return label, good
end

function tagwell.dissector(tvb, pinfo, tree)
    local length = tvb:len()
    if length == 0 then return 0 end
    pinfo.cols.protocol:set("tagwell")
    local direction = direction_of(pinfo)
    pinfo.cols.src:set(direction == OUTBOUND and "library" or "module")
    pinfo.cols.dst:set(direction == OUTBOUND and "module" or "library")

    if pinfo.visited and not finished then finish(pinfo) end
    local pieces = pieces_of[pinfo.number]
    if pieces == nil then
        pieces = split(pinfo, direction, tvb:raw())
        pieces_of[pinfo.number] = pieces
    end

    local arrow = direction == OUTBOUND and "lib -> module" or "module -> lib"
    local root = tree:add(tagwell, tvb())
    root:append_text(string.format(", %s, %d byte%s", arrow, length, length == 1 and "" or "s"))
    root:add(f.direction, tvb(0, 0), direction == OUTBOUND and "library to module" or "module to library")

    local labels = {}
    for _, piece in ipairs(pieces) do
        local label
        if piece.kind == "frame" then
            local frame_tvb
            if piece.from then
                frame_tvb = ByteArray.new(piece.bytes, true):tvb("Reassembled frame")
                root:add(f.reassembled, tvb(0, math.max(piece.last, 0)), piece.from)
            else
                frame_tvb = tvb(piece.first - 1, piece.last - piece.first + 1):tvb()
            end
            local header = frame_tvb(0, 1):uint()
            if header == READER_HEADER then
                label = reader_frame(frame_tvb, root, direction, f.frame)
            else
                label = magic_frame(frame_tvb, root, direction, f.frame)
            end
        elseif piece.kind == "partial" then
            root:add(f.partial, tvb(piece.first - 1, piece.last - piece.first + 1))
                :append_text(" (the frame goes on in a later packet)")
            label = "part of a frame"
        elseif piece.kind == "lost" then
            local range = ByteArray.new(piece.bytes, true):tvb("Incomplete frame")()
            root:add(f.reassembled, tvb(0, 0), piece.from)
            root:add(f.lost, range):add_proto_expert_info(e.lost)
            label = "incomplete frame " .. hex(piece.bytes)
        elseif piece.kind == "stray" then
            local range
            if piece.from then
                range = ByteArray.new(piece.bytes, true):tvb("Stray bytes")()
            else
                range = tvb(piece.first - 1, piece.last - piece.first + 1)
            end
            root:add(f.stray, range):add_proto_expert_info(e.stray)
            label = "stray bytes " .. hex(range:raw())
        elseif piece.kind == "boot" then
            local range = tvb(piece.first - 1, 1)
            local item = root:add(f.boot, range, piece.name)
            item:add(f.boot_byte, range)
            if piece.unawaited then item:add_proto_expert_info(e.unawaited) end
            label = "boot loader: " .. piece.name
        elseif piece.kind == "image" then
            local range = tvb(piece.first - 1, piece.last - piece.first + 1)
            local item = root:add(f.image, range)
            item:add(f.image_offset, range, piece.offset)
            label = string.format("firmware image, byte %d", piece.offset + 1)
            if range:len() > 1 then label = label .. string.format(" to %d", piece.offset + range:len()) end
        end
        labels[#labels + 1] = label
    end
    -- Whole candidates that fail, decoded: a frame garbled on the line.
    for _, rejected in ipairs(pieces.rejected) do
        local rejected_tvb
        if rejected.bytes then
            rejected_tvb = ByteArray.new(rejected.bytes, true):tvb("Not a frame")
        else
            rejected_tvb = tvb(rejected.first - 1, rejected.last - rejected.first + 1):tvb()
        end
        local label
        if rejected_tvb(0, 1):uint() == READER_HEADER then
            label = reader_frame(rejected_tvb, root, direction, f.rejected)
        else
            label = magic_frame(rejected_tvb, root, direction, f.rejected)
        end
        labels[#labels + 1] = "not a frame: " .. label
    end
    pinfo.cols.info:set(arrow .. "  " .. table.concat(labels, "; "))
    return length
end

DissectorTable.get("wtap_encap"):add(wtap.USER0, tagwell)
