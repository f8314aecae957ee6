#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz harness into corpus/<name>/.

The harnesses read their inputs through libFuzzer's FuzzedDataProvider:
numbers come from the end of the input (the last byte first), byte strings
from the front (ConsumeRandomLengthString ends a string at a backslash
followed by any other byte; a doubled backslash is one backslash). Seed
builds an input in that layout, so that every seed starts the harness on a
real wire format. Run it again after changing what a harness reads.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.front = b""
        self.back = b""  # bytes in the order they are taken from the end

    def integral(self, value, low, high):
        """ConsumeIntegralInRange(low, high) (and ConsumeIntegral, ConsumeBool)."""
        span = high - low
        raw = value - low
        assert 0 <= raw <= span
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        self.back += raw.to_bytes(count, "big") if count else b""
        return self

    def boolean(self, value):
        return self.integral(1 if value else 0, 0, 255)

    def piece(self, data, limit):
        """ConsumeRandomLengthString(limit)."""
        assert len(data) <= limit
        self.front += data.replace(b"\\", b"\\\\")
        if len(data) < limit:
            self.front += b"\\;"
        return self

    def raw(self, data):
        """ConsumeBytes or ConsumeRemainingBytes."""
        self.front += data
        return self

    def bytes(self):
        return self.front + self.back[::-1]


def write(name, seeds):
    folder = os.path.join(HERE, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    for label, data in seeds.items():
        with open(os.path.join(folder, label), "wb") as f:
            f.write(data)


def pattern(size, seed=0):
    return bytes((k * 31 + seed * 7 + (k >> 8)) & 0xFF for k in range(size))


def main():
    # --- dock control stream: family, USB, which way, then operations or a cut stream
    record34 = pattern(34, 3)
    clock = bytes([30, 15, 10, 21, 4, 0, 10])
    adc = pattern(8, 5)

    def config_image(firmware, seed=1):
        image = bytearray(pattern(248, seed))
        image[12:14] = struct.pack(">H", firmware)  # the firmware version in the record
        return bytes(image)

    def control_ops(family, usb, ops):
        s = Seed().integral(family, 0, 2).boolean(usb).boolean(False)
        for op in ops:
            if isinstance(op, bytes):
                s.integral(0, 0, 8).piece(op, 600)  # a TCP piece or a USB message
            elif op[0] == "send":
                s.integral(5, 0, 8).integral(op[1], 0, 255)
            else:
                s.integral({"end": 6, "expire": 7, "reset": 8}[op], 0, 8)
        return s.bytes()

    codes = "0123456789ABCDE"

    def control_cut(family, pending, kind, cuts, frames):
        """frames: ("event", code, data), ("junk", bytes), ("reply", data or None for "NAK"),
        ("stray", kind, data or None for "NAK"). A reply of kind 7 is followed by an event."""
        s = Seed().integral(family, 0, 2).boolean(False).boolean(True).integral(len(cuts), 1, 16)
        for c in cuts:
            s.integral(c, 1, 1600)
        s.boolean(pending).integral(kind, 0, 9)
        event_next = False
        for f in frames:
            if f[0] == "event":
                if not event_next:
                    s.integral(0, 0, 5)
                code, data = f[1], f[2]
                if code in codes:
                    s.integral(codes.index(code), 0, 15)
                else:
                    s.integral(15, 0, 15).integral(ord(code), 0, 255)
                if code == "8":  # length byte first
                    s.integral(data[0], 0, 255).raw(data[1:])
                else:
                    s.raw(data)
            elif f[0] == "junk":
                s.integral(2, 0, 5).piece(f[1], 16)
            elif f[0] == "reply":
                s.integral(3, 0, 5).boolean(f[1] is None)
                if f[1] is not None:
                    s.piece(f[1], 300)
            elif f[0] == "stray":
                s.integral(4, 0, 5).boolean(f[2] is None)
                if f[2] is not None:
                    s.integral(f[1], 0, 8).piece(f[2], 300)
            event_next = f[0] == "reply" and kind == 7 and family == 0
        return s.bytes()

    write("dock_control_stream", {
        "tcp_record_split": control_ops(0, False, [
            ("send", 5), b"EVT7\x03ACK" + record34[:10], record34[10:] + b"EVT2"]),
        "tcp_late_config": control_ops(0, False, [
            ("send", 4), "end", ("send", 1), b"ACK" + config_image(610)[:100],
            config_image(610)[100:] + b"ACK" + adc, "expire"]),
        "tcp_flash_date": control_ops(0, False, [("send", 7), b"ACKApr 21 2010EV", b"T4"]),
        "tcp_nak_then_ack": control_ops(0, False, [("send", 1), b"NAKACK" + adc, b"EVT8\x05hello"]),
        "tcp_before_command": control_ops(0, False, [
            b"AC", ("send", 0), b"K", b"EVT3\x01", "reset", b"EVT4"]),
        "usb_messages": control_ops(0, True, [
            ("send", 4), b"ACK" + config_image(610)[:237], ("send", 5), b"ACK" + record34[:10],
            b"EVT4EVT9\xff", b"\x38", ("send", 3), b"EVT0ACK" + clock]),
        "usb_eleven_events": control_ops(0, True, [b"EVT0" * 11]),
        "vendal6_tcp": control_ops(2, False, [
            ("send", 6), b"EVTEC0A1FACK", b"B", b"EVT9" + pattern(14, 4) + b"EVTB\x01"]),
        "dv_usb": control_ops(1, True, [("send", 1), b"EVT9" + pattern(8, 4) + b"ACK" + adc]),
        "cut_record": control_cut(0, True, 5, [5, 12, 40], [
            ("event", "7", b"\x03"), ("junk", b"xyz"), ("reply", record34), ("event", "2", b""),
            ("stray", 1, b"12345678"), ("event", "8", b"\x04NAK!")]),
        "cut_short_config": control_cut(0, True, 4, [3, 70, 128], [
            ("reply", config_image(599)[:124]), ("event", "4", b""), ("stray", None, None)]),
        "cut_flash_date": control_cut(0, True, 7, [1, 2], [
            ("event", "9", b"\x01\x2c"), ("reply", b"Apr 21 2010"), ("event", "5", b"")]),
        "cut_strays": control_cut(0, False, 0, [4, 9, 20], [
            ("stray", 5, record34), ("event", "D", b"1"), ("junk", b"zz"), ("stray", 1, adc),
            ("stray", 0, None)]),
        "cut_vendal6_refused": control_cut(2, True, 6, [2, 6], [
            ("event", "E", b"C0A1F"), ("reply", None), ("event", "A", b"\x02")]),
    })

    # --- dock fields: clock bytes, battery status, LCD text ---------------------
    write("dock_fields", {
        "clock": clock,
        "clock_leap_day": bytes([0, 0, 0, 29, 2, 0, 12]),
        "clock_spring_gap": bytes([0, 30, 2, 28, 3, 0, 21]),  # 02:30 on a spring-forward night in Europe
        "clock_autumn_twice": bytes([0, 30, 2, 31, 10, 0, 21]),
        "battery": b"C0A1F",
        "battery_charged": b"Dffff",
        "lcd": b"  BUMP TEST PASSED  ",
    })

    # --- dock configuration record: usb, peak, reference, image, answer ----------
    image = bytearray(pattern(248, 7))
    image[12:14] = struct.pack(">H", 612)  # firmware version at PC offset 210 is wire 12-13
    write("dock_config_record", {
        "full_answer": Seed().boolean(False).integral(400, -10, 1000).integral(11000, 0, 20000)
            .raw(bytes(image)).raw(pattern(248, 9)).bytes(),
        "short_answer": Seed().boolean(False).integral(250, -10, 1000).integral(10500, 0, 20000)
            .raw(bytes(image)).raw(pattern(124, 9)).bytes(),
        "usb_answer": Seed().boolean(True).integral(700, -10, 1000).integral(12500, 0, 20000)
            .raw(bytes(image)).raw(pattern(237, 9)).bytes(),
    })

    # --- dock test records: packed time, prefill, pieces ---------------------------
    def packed(year, month, day, seconds):
        return (year - 1990) << 26 | month << 22 | day << 17 | seconds


    write("dock_test_record", {
        "two_records": Seed().integral(packed(2010, 4, 21, 37800), 0, 2**32 - 1).integral(0, 0, 65575)
            .piece(record34, 512).piece(pattern(34, 8), 512).bytes(),
        "split_record": Seed().integral(packed(2009, 2, 29, 0), 0, 2**32 - 1).integral(0, 0, 65575)
            .piece(record34[:20], 512).piece(record34[20:] + pattern(10), 512).bytes(),
        "spring_gap": Seed().integral(packed(2021, 3, 28, 9000), 0, 2**32 - 1).integral(0, 0, 65575)
            .piece(record34, 512).bytes(),
        "near_full": Seed().integral(packed(2030, 12, 31, 86399), 0, 2**32 - 1).integral(65535 - 40, 0, 65575)
            .piece(record34, 512).piece(record34, 512).bytes(),
    })

    # --- dock flash file: first byte odd places the rest at offset 2000 ----------
    header = struct.pack(">H", 612) + b"\x7a\xa8" + bytes(8) + b"Apr 21 2010\x00" + bytes(30)
    write("dock_flash_file", {
        "header": b"\x01" + header,
        "no_zero_in_date": b"\x01" + struct.pack(">H", 107) + b"\x7a\xa9" + bytes(8) + b"x" * 40,
    })

    # --- USB configuration descriptor --------------------------------------------
    def endpoint(address, attributes, packet):
        return bytes([7, 5, address, attributes]) + struct.pack("<H", packet) + b"\x00"


    def interface(number, endpoints):
        return bytes([9, 4, number, 0, endpoints, 0xFF, 0, 0, 0])


    def configuration(body):
        return bytes([9, 2]) + struct.pack("<H", 9 + len(body)) + bytes([1, 1, 0, 0x80, 50]) + body


    dock = configuration(interface(0, 4) + endpoint(0x81, 2, 64) + endpoint(0x01, 2, 64)
                         + endpoint(0x82, 2, 64) + endpoint(0x02, 2, 64))
    two = configuration(interface(0, 2) + endpoint(0x81, 2, 64) + endpoint(0x01, 2, 64)
                        + interface(1, 1) + endpoint(0x83, 3, 8))
    write("usb_descriptor", {
        "dock": dock,
        "two_interfaces": two,
        "claims_more": configuration(interface(0, 12) + endpoint(0x81, 2, 512)),
    })

    # --- discovery answers: kind, sender type, address, datagram -----------------
    def discovery(kind, text, address=0x7F000002):
        return Seed().integral(kind, 0, 2).integral(0, 0, 3).integral(address, 0, 2**32 - 1).raw(text).bytes()


    write("discovery_answer", {
        "norvale": discovery(0, b"Norvale #00123"),
        "dv": discovery(1, b"DV Norvale #00222"),
        "vendal6": discovery(2, b"Vendal6 #00333\x00tail"),
        "mapped": Seed().integral(0, 0, 2).integral(2, 0, 3).integral(0xC0A80114, 0, 2**32 - 1)
            .raw(b"Norvale #7").bytes(),
    })

    # --- ICMP echo replies: IPv4 header or not, sequence, identifier, message ---
    def icmp(kind, identifier, sequence, data, code=0):
        return bytes([kind, code, 0, 0]) + struct.pack(">HH", identifier, sequence) + data

    def ipv4(payload, options=b"", ttl=64, tos=0):
        words = 5 + len(options) // 4
        return (bytes([0x40 | words, tos]) + struct.pack(">H", 4 * words + len(payload)) + bytes(4)
                + bytes([ttl, 1]) + bytes(2) + bytes([127, 0, 0, 1, 127, 0, 0, 1]) + options + payload)

    def echo(with_ip, sequence, identifier, message):
        s = Seed().boolean(with_ip).integral(sequence, 0, 65535)
        s.boolean(identifier is not None).integral(identifier or 0, 0, 65535)
        return s.raw(message).bytes()

    request = icmp(8, 0x1234, 7, pattern(32, 17))
    write("icmp_echo_reply", {
        "raw_reply": echo(True, 7, 0x1234, ipv4(icmp(0, 0x1234, 7, pattern(32, 17)), ttl=128, tos=0x10)),
        "raw_reply_options": echo(True, 7, 0x1234, ipv4(icmp(0, 0x1234, 7, pattern(8)), options=b"\x01" * 4)),
        "raw_own_request": echo(True, 7, 0x1234, ipv4(request)),
        "raw_unreachable": echo(True, 7, 0x1234, ipv4(icmp(3, 0, 0, ipv4(request)[:28], code=1))),
        "datagram_reply": echo(False, 300, None, icmp(0, 0x9999, 300, pattern(56, 18))),
        "datagram_other_sequence": echo(False, 301, None, icmp(0, 0x9999, 300, b"")),
    })

    # --- instrument frames: kind, limit, index, pieces ----------------------------
    def frame(body, dravelin=False):
        if dravelin:
            s = sum(body) & 0xFFFF
            body = body + bytes([s >> 8, s & 0xFF])
        out = bytearray([0xE6])
        for b in body:
            if b in (0xE6, 0xE7, 0xE8):
                out += bytes([0xE8, b ^ 0x20])
            else:
                out.append(b)
        out.append(0xE7)
        return bytes(out)


    page = b"ACK" + pattern(64, 6)
    quilant_frame = frame(page)
    write("pelko_frames", {
        "quilant_split": Seed().integral(4, 0, 8).integral(1024, 1, 2048).integral(ord("3"), 0, 255)
            .piece(b"noise" + quilant_frame[:30], 600).piece(quilant_frame[30:] + frame(b"ACK9.5"), 600).bytes(),
        "dravelin_sum": Seed().integral(5, 0, 8).integral(1024, 1, 2048).integral(ord("0"), 0, 255)
            .piece(frame(b"WHO\xe6\xe7", True), 600).bytes(),
        "restart_and_overflow": Seed().integral(3, 0, 8).integral(16, 1, 2048).integral(ord("9"), 0, 255)
            .piece(b"\xe6abc\xe6ACK\xe7" + b"\xe6" + b"z" * 40 + b"\xe7", 600).bytes(),
        "indexed": Seed().integral(7, 0, 8).integral(1024, 1, 2048).integral(ord("4"), 0, 255)
            .piece(b"RAE4xyz", 600).piece(b"NAK", 600).bytes(),
    })

    # --- instrument replies: offset, value, page number, reply -------------------
    def reply(data, offset=22, value=0x12345678, page=7):
        return Seed().integral(offset, -8, 72).integral(value, 0, 2**32 - 1).integral(page, -2, 70000).raw(data).bytes()


    write("quilant_replies", {
        "page": reply(b"ACK" + pattern(64, 11)),
        "who": reply(b"ACK9"),
        "firmware": reply(b"ACK 9.5a\r\n"),
        "clock": reply(b"ACK" + clock),
        "clock_spring_gap": reply(b"ACK" + bytes([0, 30, 2, 28, 3, 0, 21])),
        "seconds": reply(b"ACK\x10\x27\x00\x00"),
        "gas": reply(b"ACKR\x01\x2c"),
        "counts": reply(b"ACKB\x00\x05", offset=60),
        "page_ack": reply(b"ACK\x00\x07", page=7),
        "page_ack_off_by_one": reply(b"ACK\x00\x06", page=7),
    })

    # --- log packets: session, first, per packet, blackbox, replies ----------------
    def events_packet(first, count):
        return b"ACK" + bytes([first, count]) + b"".join(
            struct.pack("<Ihhh", packed(2012, 3, 4, 100 * k), 50 + k, 20 + k, 60) for k in range(count))


    def header_packet(records):
        h = bytearray(pattern(64, 13))
        h[4:6] = struct.pack("<h", records)
        return b"ACK" + bytes(h)


    def records_packet(first, count, session=1):
        return b"ACK" + struct.pack("<H", first) + bytes([count]) + b"".join(
            struct.pack("<BBhhh", session, 0, 10 + k, 1, 5) for k in range(count))


    def logs(replies, session=1, first=1, per=4, blackbox=False):
        s = Seed().integral(session, -1, 260).integral(first, -1, 8186).integral(per, 1, 255).boolean(blackbox)
        for r in replies:
            s.piece(r, 2200)
        return s.bytes()


    write("quilant_log_packets", {
        "events": logs([b"ACK\x05", events_packet(1, 3), b"junk", events_packet(4, 3)]),
        "sessions_then_records": logs([b"ACK\x02", header_packet(9), header_packet(3),
                                       records_packet(1, 4), records_packet(5, 4), records_packet(9, 1)]),
        "not_found": logs([b"ACK\x01", b"ACKDataNotFound", b"ACKInvalid Session Number"]),
        "blackbox": logs([b"ACKNot a Datalogger\x02", header_packet(1), header_packet(1)], blackbox=True),
    })

    # --- instrument flash files: gx, page, tail of the file ----------------------
    older_tail = pattern(62, 14)
    older_tail = older_tail[:0] + b"Jan 01 2008 12:00:00"[:19] + older_tail[19:20] + b"5.60" + older_tail[24:26] + b"B" + older_tail[27:]
    gx_tail = bytearray(pattern(62, 15))
    gx_tail[0:19] = b"Mar 03 2012 09:30:00"[:19]
    gx_tail[20:22] = struct.pack("<H", 950)
    gx_tail[22] = ord("X")
    gx_tail[24] = ord("G")
    write("quilant_flash_file", {
        "older_tail": Seed().boolean(False).integral(3, -2, 600).raw(older_tail).bytes(),
        "gx_tail": Seed().boolean(True).integral(390, -2, 600).raw(bytes(gx_tail)).bytes(),
        "loader": Seed().boolean(True).integral(0, -2, 600).raw(pattern(480, 16)).bytes(),
    })

    # --- IrDA records ------------------------------------------------------------
    def device(identifier, name):
        return struct.pack("<I", identifier) + name.ljust(22, b"\x00") + bytes([0x82, 0x04, 0])


    ias = bytearray(1385)
    ias[324:328] = struct.pack("<I", 2)
    ias[328:332] = struct.pack("<I", 4)
    ias[332:336] = b"\x00\x01\x04\x01"
    ias_int = bytearray(332)
    ias_int[324:328] = struct.pack("<I", 1)
    ias_int[328:332] = struct.pack("<I", 7)
    write("irda_records", {
        "device_list": struct.pack("<I", 2) + device(0x11223344, b"Quilant") + device(7, b"Other"),
        "ias_octets": bytes(ias[:340]),
        "ias_integer": bytes(ias_int),
        "parameters": b"\x01\x02\xaa\xbb\x00\x01\x04",
    })

    # --- INI readers -------------------------------------------------------------
    gas_setup = (b"; Gas setups of the dock\r\n[SupportedGases]\r\nO2=1\r\nCO=1\r\nCO/H2S=2\r\n\r\n"
                 b"[CO/H2SGas]\r\nH2S=2\r\nCO=1\r\n  [DefaultGasValue]  \r\nO2Gas=209\r\nCO+Gas=abc\r\n"
                 b"a line without equals sign\r\n[T63]\nO2=\nO2=30\n")
    write("mem_ini_file", {"gas_setup": gas_setup})

    registry = (b"[Software\\Halvorn\\Norvale]\nDockLocation= a,b;c\\d=e [x] \nEmpty=\n\n"
                b"[Software\\Halvorn\\Vendal\\SQLServer]\nServerName=127.0.0.1\nUser=dock\n")
    write("registry_ini", {
        "rewrite": Seed().piece(b"software\\halvorn\\NORVALE", 64).piece(b"docklocation", 64).piece(b"x;y", 128)
            .piece(b"Software\\Halvorn\\Vendal\\SQLServer", 64).raw(registry).bytes(),
        "new_key": Seed().piece(b"\\Software\\Halvorn\\Norvale\\QC\\", 64).piece(b"QCDir", 64)
            .piece(b"C:\\QC", 128).piece(b"Software\\Halvorn\\Norvale", 64).raw(registry).bytes(),
    })

    # --- stored password: pass phrase, a plain password, stored text -------------
    write("stored_password", {
        "password": Seed().piece(b"a pass phrase", 128).piece(b"secret", 256).raw(b"q83vEjRW").bytes(),
        "bad_base64": Seed().piece(b"x", 128).piece(b"", 256).raw(b"%%==ab=c").bytes(),
    })


if __name__ == "__main__":
    main()
