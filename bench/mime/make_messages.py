#!/usr/bin/python3
"""Writes about SIZE_MB of generated messages (newsletters in GB2312 with
base64 plain and quoted-printable HTML parts, Japanese ISO-2022-JP mail,
UTF-8 HTML with inline images; 17 kB each on average, so 50 MB is about 3000
messages) into a folder for the MIME benchmark (bench/mime/run).

usage: make_messages.py <folder> <SIZE_MB>"""
import base64
import quopri
import random
import sys

out_dir, size_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
han = '的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严'
kana = 'あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん会議資料確認'


def text(alphabet, n):
    lines = []
    for _ in range(n):
        lines.append(''.join(rng.choice(alphabet) for _ in range(rng.randint(20, 60))))
    return '\n'.join(lines) + '\n'


def b64(data):
    s = base64.b64encode(data).decode()
    return '\r\n'.join(s[i:i + 76] for i in range(0, len(s), 76))


written = 0
i = 0
while written < size_mb << 20:
    kind = i % 3
    if kind == 0:
        plain = text(han, rng.randint(20, 120))
        html = '<html><head><style>p{}</style></head><body>' + ''.join(
            f'<p>{line}&nbsp;<a href="https://x.example/{k}">更多</a></p>' for k, line in enumerate(plain.split('\n'))) + '</body></html>'
        msg = (f'From: =?gb2312?B?{base64.b64encode("周刊".encode("gb2312")).decode()}?= <n@example.cn>\r\n'
               f'To: r{i}@example.org\r\nSubject: =?gb2312?B?{base64.b64encode(plain[:20].encode("gb2312")).decode()}?=\r\n'
               'Date: Mon, 3 Mar 2025 09:30:00 +0800\r\nMIME-Version: 1.0\r\n'
               'Content-Type: multipart/alternative; boundary="b1"\r\n\r\n--b1\r\n'
               'Content-Type: text/plain; charset=gb2312\r\nContent-Transfer-Encoding: base64\r\n\r\n'
               f'{b64(plain.encode("gb2312"))}\r\n--b1\r\nContent-Type: text/html; charset=gb2312\r\n'
               'Content-Transfer-Encoding: quoted-printable\r\n\r\n'
               f'{quopri.encodestring(html.encode("gb2312")).decode()}\r\n--b1--\r\n')
    elif kind == 1:
        body = text(kana, rng.randint(20, 120))
        msg = ('From: a@example.jp\r\nTo: b@example.jp\r\nSubject: =?ISO-2022-JP?B?'
               f'{base64.b64encode("会議".encode("iso-2022-jp")).decode()}?=\r\nDate: 5 Mar 2025 10:00 +0900\r\n'
               'Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n' + body.encode('iso-2022-jp').decode('ascii').replace('\n', '\r\n'))
    else:
        html = '<html><body>' + ''.join(f'<div>{line} caf\u00e9 &amp; more</div><br>' for line in text('abcdefghij klmnop', rng.randint(30, 180)).split('\n')) + '</body></html>'
        img = b64(bytes(rng.getrandbits(8) for _ in range(rng.randint(1000, 8000))))
        msg = ('From: "Anna" <anna@example.se>\r\nTo: e@example.se\r\nSubject: =?utf-8?Q?Tr=C3=A4ff?=\r\n'
               'Date: Sat, 8 Mar 2025 12:01:02 +0100\r\nContent-Type: multipart/related; boundary="r"\r\n\r\n'
               '--r\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n'
               f'{quopri.encodestring(html.encode()).decode()}\r\n--r\r\nContent-Type: image/png\r\n'
               f'Content-Transfer-Encoding: base64\r\nContent-ID: <p{i}>\r\n\r\n{img}\r\n--r--\r\n')
    data = msg.encode('ascii')
    with open(f'{out_dir}/m{i:05d}.eml', 'wb') as f:
        f.write(data)
    written += len(data)
    i += 1
