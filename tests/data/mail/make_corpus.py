#!/usr/bin/python3
"""Writes the corpus of real-world-shaped messages (written for this project):
each NAME.eml gets NAME.txt (the body text a reader sees) and NAME.headers.txt
(From, To, Cc, Subject and Date as stored), checked by maillib's corpus test.
The expected files were reviewed by hand; this script does not write them."""
import base64
import quopri


def b64(data: bytes) -> str:
    s = base64.b64encode(data).decode()
    return '\r\n'.join(s[i:i + 76] for i in range(0, len(s), 76))


def qp(data: bytes) -> str:
    return quopri.encodestring(data).decode().replace('\n', '\r\n')


def word(text: str, charset: str, enc='B') -> str:
    data = text.encode(charset)
    if enc == 'B':
        return f'=?{charset}?B?{base64.b64encode(data).decode()}?='
    return f'=?{charset}?Q?{quopri.encodestring(data, header=True).decode()}?='


def write(name: str, text: str) -> None:
    with open(name + '.eml', 'wb') as f:
        f.write(text.replace('\r\n', '\n').replace('\n', '\r\n').encode('ascii'))


plain = '亲爱的读者：\n\n本周精选：春季旅行指南。\n点击这里阅读全文。\n'
html = ('<html><head><title>周刊</title><style>p{color:red}</style></head><body>'
        '<p>亲爱的读者：</p><p>本周精选：<b>春季旅行指南</b>。</p>'
        '<p>&nbsp;&nbsp;点击<a href="https://news.example.cn/a">这里</a>阅读全文&hellip;</p></body></html>')
write('cn_newsletter_gb2312', f"""Return-Path: <news@example.cn>
From: {word('旅行周刊', 'gb2312')} <news@example.cn>
To: reader@example.org
Subject: {word('本周精选：春季', 'gb2312')}
 {word('旅行指南', 'gb2312')}
Date: Mon, 3 Mar 2025 09:30:00 +0800
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="----=_Part_1_2025"

------=_Part_1_2025
Content-Type: text/plain; charset="gb2312"
Content-Transfer-Encoding: base64

{b64(plain.encode('gb2312'))}
------=_Part_1_2025
Content-Type: text/html; charset="gb2312"
Content-Transfer-Encoding: quoted-printable

{qp(html.encode('gb2312'))}
------=_Part_1_2025--
""")

jp = 'お世話になっております。\n会議は明日の十時からです。\nよろしくお願いいたします。\n'
write('jp_iso2022jp', f"""From: {word('山田太郎', 'iso-2022-jp')} <yamada@example.jp>
To: "Suzuki, Hanako" <suzuki@example.jp>, tanaka@example.jp
Subject: {word('会議のご案内', 'iso-2022-jp')}
Date: 5 Mar 2025 10:00:00 JST
MIME-Version: 1.0
Content-Type: text/plain; charset=ISO-2022-JP
Content-Transfer-Encoding: 7bit

""" + jp.encode('iso-2022-jp').decode('ascii'))

outlook = ('<html xmlns:o="urn:schemas-microsoft-com:office:office"><head>\n'
           '<meta http-equiv="Content-Type" content="text/html; charset=windows-1252">\n'
           '<style><!-- p.MsoNormal {margin:0cm;} --></style></head>\n'
           '<body lang="EN-US"><div class="WordSection1">\n'
           '<p class="MsoNormal">Hi team,<o:p></o:p></p>\n<p class="MsoNormal"><o:p>&nbsp;</o:p></p>\n'
           '<p class="MsoNormal">The Q1 report is attached \u2013 please review by Friday.<o:p></o:p></p>\n'
           '<p class="MsoNormal">Caf\u00e9 at 3\u00a0pm?<o:p></o:p></p>\n'
           '<p class="MsoNormal">Regards,<br>Jos\u00e9<o:p></o:p></p>\n</div></body></html>\n')
write('outlook_html', f"""From: =?iso-8859-1?Q?Jos=E9_Garc=EDa?= <jose@example.com>
To: team@example.com
Cc: "Boss (CEO)" <boss@example.com>
Subject: RE: Q1 report
Date: Thu, 6 Mar 2025 16:45:12 -0500
Content-Language: en-US
MIME-Version: 1.0
Content-Type: multipart/alternative;
\tboundary="_000_DM6PR_"

--_000_DM6PR_
Content-Type: text/html; charset="Windows-1252"
Content-Transfer-Encoding: quoted-printable

{qp(outlook.encode('cp1252'))}
--_000_DM6PR_--
""")

apple_html = ('<html><head><meta http-equiv="content-type" content="text/html; charset=utf-8"></head>'
              '<body style="word-wrap: break-word;"><div>Photos from the trip \U0001F304</div>'
              '<div><br></div><div><img src="cid:photo1@example.com"></div><div>See you soon,</div>'
              '<div>Anna</div></body></html>')
write('apple_related', f"""From: Anna Berg <anna@example.se>
To: Erik <erik@example.se>
Subject: =?utf-8?Q?Tr=C3=A4ff?= =?utf-8?Q?_i_helgen?=
Date: Sat, 8 Mar 2025 12:01:02 +0100
Mime-Version: 1.0 (Mac OS X Mail 16.0)
Content-Type: multipart/related; type="text/html"; start="<body@example.com>"; boundary="Apple-Mail=_A1"

--Apple-Mail=_A1
Content-Type: image/png; name=photo.png
Content-Disposition: inline; filename=photo.png
Content-ID: <photo1@example.com>
Content-Transfer-Encoding: base64

iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==
--Apple-Mail=_A1
Content-Transfer-Encoding: quoted-printable
Content-Type: text/html; charset=utf-8
Content-ID: <body@example.com>

{qp(apple_html.encode('utf-8'))}
--Apple-Mail=_A1--
""")

write('calendar_invite', """From: Calendar <calendar@example.net>
To: you@example.org
Subject: Invitation: Planning @ Wed 12 Mar 2025 14:00 - 15:00 (CST)
Date: Tue, 11 Mar 2025 08:00:00 +0000
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="000000mixed"

--000000mixed
Content-Type: multipart/alternative; boundary="000000alt"

--000000alt
Content-Type: text/plain; charset="UTF-8"; format=flowed; delsp=yes
Content-Transfer-Encoding: base64

""" + b64('You have been invited to the following event.\n\nPlanning\nWhen: Wed 12 Mar 2025 14:00 – 15:00 (CST)\n'.encode()) + """
--000000alt
Content-Type: text/calendar; charset="UTF-8"; method=REQUEST
Content-Transfer-Encoding: 7bit

BEGIN:VCALENDAR
METHOD:REQUEST
BEGIN:VEVENT
SUMMARY:Planning
END:VEVENT
END:VCALENDAR
--000000alt--
--000000mixed
Content-Type: application/ics; name="invite.ics"
Content-Disposition: attachment; filename="invite.ics"
Content-Transfer-Encoding: base64

QkVHSU46VkNBTEVOREFSDQpFTkQ6VkNBTEVOREFSDQo=
--000000mixed--
""")

write('bounce', """Return-Path: <>
From: Mail Delivery System <MAILER-DAEMON@mx.example.org>
To: sender@example.org
Subject: Undelivered Mail Returned to Sender
Date: Fri, 14 Mar 2025 03:04:05 +0000 (UTC)
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status;
 boundary="B0unce.1"

This is a MIME-encapsulated message.

--B0unce.1
Content-Description: Notification
Content-Type: text/plain; charset=us-ascii

This is the mail system at host mx.example.org.

I'm sorry to have to inform you that your message could not
be delivered to one or more recipients.

<nobody@example.com>: host mx.example.com said: 550 5.1.1 User unknown

--B0unce.1
Content-Description: Delivery report
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.example.org
Final-Recipient: rfc822; nobody@example.com
Action: failed
Status: 5.1.1

--B0unce.1
Content-Description: Undelivered Message
Content-Type: message/rfc822

From: sender@example.org
To: nobody@example.com
Subject: hello

Inner text that must not become the body.
--B0unce.1--
""")

# A broken one: no final boundary, a bad base64 word, 8-bit header bytes are
# added below as raw bytes.
write('broken_boundary', """From: =?utf-8?B?!!!?= <x@example.org>
To: undisclosed-recipients:;
Subject: =?unknown-charset?Q?caf=C3=A9?= and =?utf-8?Q?ok?=
Date: 2025-03-15 10:00
Content-Type: multipart/mixed; boundary=zz

--zz
Content-Type: text/plain; charset=utf-8

first part, never closed
""")
with open('broken_boundary.eml', 'rb') as f:
    raw = f.read()
with open('broken_boundary.eml', 'wb') as f:
    f.write(raw.replace(b'To: undisclosed', b'X-Raw: caf\xc3\xa9 \xff\r\nTo: undisclosed'))
