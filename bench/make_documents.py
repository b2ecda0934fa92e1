#!/usr/bin/env python3
"""Writes the benchmark's documents into a folder (default build/bench-data).

Six documents, each in three encodings:
  records         about 30 MB: many small elements with 2 to 4 attributes and short text
  text            about 30 MB: long runs of text, nearly all ASCII
  config          about 4 KB:  a small configuration file
  prose-latin     about 30 MB: prose in accented Latin scripts with some CJK
                  (about 14% of its UTF-8 bytes are not ASCII)
  prose-cyrillic  about 30 MB: Russian prose (about 90% non-ASCII bytes)
  prose-cjk       about 30 MB: Chinese prose (about 95% non-ASCII bytes)
Encodings: "utf8" (UTF-8 with a declaration), "utf16" (UTF-16LE with FF FE and
a declaration "UNICODE") and "ansi" (Windows-1252 without a declaration), the
last only for the documents whose characters Windows-1252 holds (not the
prose). All of a document's files spell the same characters, so only the
encoding differs between them.

The output is deterministic: the same script always writes the same bytes,
and a document that already holds them is not written again.
"""

import argparse
import os
import random
import sys

# Words for names and text; the non-ASCII ones are all in Windows-1252.
FIRST = ["Anna", "Jürgen", "Zoë", "Björn", "Chloé", "Sean", "Mia", "Ólafur", "Noah", "Inès", "Lukas",
         "Maëlle", "Søren", "Emma", "François", "Liam", "Ana", "João", "Ethan", "Renée"]
LAST = ["Müller", "Smith", "García", "Weiß", "O'Brien", "Dubois", "Jensen", "Rossi", "Nuñez", "Brown",
        "Schäfer", "Lefèvre", "Kowalski", "Håkansson", "Taylor", "Ørsted", "Costa", "Meyer"]
ITEMS = ["Café crème", "Tea", "Croissant", "Bagel", "Brötchen", "Pain au chocolat", "Water", "Juice",
         "Crêpe", "Smørrebrød", "Sandwich", "Soup of the day", "Éclair", "Muffin", "Apple"]
COUNTRIES = ["DE", "FR", "US", "GB", "ES", "IT", "DK", "SE", "PT", "IS", "NO", "PL"]
STATES = ["open", "paid", "shipped", "closed", "returned"]
NOTES = ["Leave at the back door", "Call before delivery", "Gift – please wrap", "Fragile",
         "Deliver after 18:00", "Smith &amp; Sons, 2nd floor", "Paid in €", "No onions", "Résumé enclosed"]
WORDS = ("the of and to in is that it was for on are as with his they at be this from have or by one had "
         "not but what all were when we there can an your which their said if do will each about how up "
         "out them then she many some so these would other into has more her two like him see time could "
         "no make than first been its who now people my made over did down only way find use may water "
         "long little very after words called just where most know get through back much before go good "
         "new write our used me man too any day same right look think also around another came come work "
         "three word must because does part even place well such here take why things help put years "
         "different away again off went old number great tell men say small every found still between "
         "name should home big give air line set own under read last never us left end along while might "
         "next sound below saw something thought both few those always looked show large often together "
         "asked house world going want school important until form food keep children feet land side "
         "without boy once animals life enough took sometimes four head above kind began almost live page "
         "got earth need far hand high year mother light parts country father let night following picture "
         "being study second eyes soon times story boys since white days ever paper hard near sentence "
         "better best across during today others however sure means knew its try told young miles sun "
         "ways thing whole hear example heard several change answer room sea against top turned learn "
         "point city play toward five using himself usually").split()
ACCENTED = ["café", "naïve", "façade", "déjà vu", "über", "smörgåsbord", "jalapeño", "fiancée", "crème",
            "coöperate", "Æsir", "señor", "piñata", "résumé", "€10", "£5", "½ price", "« quoted »", "©"]

# Prose in other scripts: Russian words, Chinese characters, and Western
# European words with their accents.
CYRILLIC = ("и в не на я что он с как это по но они к у из за то же от все так его мы она бы вы было "
            "когда если уже только до мне был там сказал может себя чтобы ещё тогда нет даже ну время "
            "человек жизнь день рука работа слово место лицо друг глаз вопрос дом сторона страна мир "
            "случай голова ребёнок сила конец вид система часть город отношение женщина деньги земля "
            "машина вода отец проблема час право нога решение дверь образ история власть закон война "
            "бог голос тысяча книга возможность результат ночь стол имя область статья число компания "
            "народ жена группа развитие процесс суд условие средство начало свет пора путь душа уровень "
            "форма связь минута улица вечер качество мысль дорога мать действие месяц государство язык "
            "любовь взгляд мама век школа цель общество деятельность организация президент комната "
            "порядок момент театр письмо утро помощь ситуация роль рубль смысл состояние квартира "
            "говорить знать стать хотеть видеть идти стоять думать смотреть сидеть понять иметь ждать "
            "жить лежать сделать писать спросить сказать ответить новый большой хороший последний "
            "русский высокий молодой главный белый старый живой нужный чёрный общий полный прекрасный").split()
CJK = ("的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她"
       "里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老"
       "从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机"
       "给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产"
       "入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提"
       "感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它许八特觉望直服毛"
       "林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远资队跟带花快条院变联言权"
       "往展该领传近留红治决周保达办运武半候七必城父强步完革深区即求品士转量空甚众技轻程告江语英基派满式"
       "李息写呢识极令黄德收脸钱党倒未持取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单直")
LATIN = ["été", "château", "français", "où", "déjà", "très", "après", "être", "première", "élève", "fenêtre",
         "Straße", "Mädchen", "Größe", "schön", "für", "über", "Tür", "Käse", "Fräulein", "niño", "mañana",
         "corazón", "canción", "años", "pequeño", "además", "información", "São Paulo", "não", "coração",
         "irmã", "lição", "ação", "Ærø", "søster", "blåbær", "smörgås", "Göteborg", "Ísland", "þakka"]

TARGET = 30 * 1000 * 1000


def records(rng):
    out = ['<records generator="bench" version="2">\n']
    size = len(out[0])
    n = 0
    while size < TARGET:
        n += 1
        first, last = rng.choice(FIRST), rng.choice(LAST)
        parts = [f'\t<record id="{n}" kind="order" state="{rng.choice(STATES)}">\n',
                 f'\t\t<customer id="c{rng.randrange(100000)}" country="{rng.choice(COUNTRIES)}">'
                 f'{first} {last}</customer>\n']
        for _ in range(rng.randrange(1, 4)):
            qty, price = rng.randrange(1, 10), rng.randrange(50, 5000)
            unit = ' unit="pc"' if rng.random() < 0.5 else ""
            parts.append(f'\t\t<item sku="{chr(65 + rng.randrange(26))}-{rng.randrange(10000)}" qty="{qty}" '
                         f'price="{price // 100}.{price % 100:02d}"{unit}>{rng.choice(ITEMS)}</item>\n')
        if rng.random() < 0.6:
            parts.append(f'\t\t<note lang="en" flag="{rng.randrange(2)}">{rng.choice(NOTES)}</note>\n')
        parts.append('\t</record>\n')
        chunk = "".join(parts)
        out.append(chunk)
        size += len(chunk.encode("utf-8"))
    out.append("</records>")
    return "".join(out)


def sentence(rng):
    words = []
    for _ in range(rng.randrange(6, 24)):
        words.append(rng.choice(ACCENTED) if rng.random() < 0.02 else rng.choice(WORDS))
    text = " ".join(words)
    return text[0].upper() + text[1:] + rng.choice([".", ".", ".", "?", "!", ";"])


def text_heavy(rng):
    out = ['<book title="Benchmark prose" lang="en">\n']
    size = len(out[0])
    chapter = 0
    while size < TARGET:
        chapter += 1
        parts = [f'\t<chapter n="{chapter}" title="Chapter {chapter}">\n']
        for _ in range(rng.randrange(8, 20)):
            body = " ".join(sentence(rng) for _ in range(rng.randrange(10, 60)))
            parts.append(f"\t\t<para>{body}</para>\n")
        parts.append("\t</chapter>\n")
        chunk = "".join(parts)
        out.append(chunk)
        size += len(chunk.encode("utf-8"))
    out.append("</book>")
    return "".join(out)


def prose(rng, sentence_of, lang, chapter_word):
    """Chapters of paragraphs of the sentences that `sentence_of` makes."""
    out = [f'<book title="{chapter_word} – benchmark" lang="{lang}">\n']
    size = len(out[0].encode("utf-8"))
    chapter = 0
    while size < TARGET:
        chapter += 1
        parts = [f'\t<chapter n="{chapter}" title="{chapter_word} {chapter}">\n']
        for _ in range(rng.randrange(8, 20)):
            body = sentence_of(rng)
            for _ in range(rng.randrange(4, 30)):
                body += sentence_of(rng)
            parts.append(f"\t\t<para>{body}</para>\n")
        parts.append("\t</chapter>\n")
        chunk = "".join(parts)
        out.append(chunk)
        size += len(chunk.encode("utf-8"))
    out.append("</book>")
    return "".join(out)


def cyrillic_sentence(rng):
    words = [rng.choice(CYRILLIC) for _ in range(rng.randrange(5, 18))]
    if rng.random() < 0.3:
        words.insert(rng.randrange(len(words)), str(rng.randrange(1, 2000)))
    text = " ".join(words)
    return text[0].upper() + text[1:] + rng.choice([". ", ". ", "? ", "! ", "; ", " – "])


def cjk_sentence(rng):
    clauses = []
    for _ in range(rng.randrange(1, 4)):
        clauses.append("".join(rng.choice(CJK) for _ in range(rng.randrange(4, 16))))
    return "，".join(clauses) + rng.choice(["。", "。", "。", "？", "！", "；"])


def latin_sentence(rng):
    words = []
    for _ in range(rng.randrange(6, 20)):
        r = rng.random()
        if r < 0.02:
            words.append("".join(rng.choice(CJK) for _ in range(rng.randrange(2, 5))))
        elif r < 0.29:
            words.append(rng.choice(LATIN))
        else:
            words.append(rng.choice(WORDS))
    text = " ".join(words)
    return text[0].upper() + text[1:] + rng.choice([". ", ". ", "? ", "! ", "; "])


def config(rng):
    out = ['<config version="3" name="Service Müller &amp; Co">\n']
    out.append('\t<server host="0.0.0.0" port="8080" workers="8">\n'
               '\t\t<tls enabled="1" cert="/etc/service/cert.pem" key="/etc/service/key.pem"/>\n'
               '\t\t<limits connections="1024" body="1048576" timeout="30"/>\n'
               '\t</server>\n')
    out.append('\t<database driver="pg">\n')
    for role in ("primary", "replica"):
        out.append(f'\t\t<{role} host="db-{role}.internal" port="5432" pool="16">\n'
                   f'\t\t\t<user name="service" password-file="/run/secrets/{role}"/>\n'
                   f'\t\t\t<options sslmode="require" connect_timeout="5">application_name=service</options>\n'
                   f'\t\t</{role}>\n')
    out.append('\t</database>\n\t<logging level="info" format="json">\n')
    for i in range(6):
        out.append(f'\t\t<sink name="sink{i}" kind="{rng.choice(["file", "syslog", "stdout"])}" '
                   f'path="/var/log/service/{i}.log">Journal für Ereignisse {i} – größer als {i * 10} €</sink>\n')
    out.append('\t</logging>\n\t<features>\n')
    size = sum(len(p.encode("utf-8")) for p in out)
    i = 0
    while size < 3900:
        line = (f'\t\t<feature name="feature-{i}" enabled="{rng.randrange(2)}" '
                f'owner="{rng.choice(FIRST)}">{rng.choice(ACCENTED)} rollout</feature>\n')
        out.append(line)
        size += len(line.encode("utf-8"))
        i += 1
    out.append('\t</features>\n</config>')
    return "".join(out)


def encodings(body):
    """The files of one document, as bytes: ANSI only where Windows-1252 holds it."""
    utf8 = '<?xml version="1.0" encoding="UTF-8"?>\n' + body
    utf16 = '<?xml version="1.0" encoding="UNICODE"?>\n' + body
    files = {
        "utf8": utf8.encode("utf-8"),
        "utf16": b"\xff\xfe" + utf16.encode("utf-16-le"),
    }
    try:
        files["ansi"] = body.encode("cp1252")
    except UnicodeEncodeError:
        pass
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=os.path.join("build", "bench-data"))
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    makers = {
        "records": records,
        "text": text_heavy,
        "config": config,
        "prose-latin": lambda rng: prose(rng, latin_sentence, "fr", "Chapitre"),
        "prose-cyrillic": lambda rng: prose(rng, cyrillic_sentence, "ru", "Глава"),
        "prose-cjk": lambda rng: prose(rng, cjk_sentence, "zh", "第章"),
    }
    for name, make in makers.items():
        files = encodings(make(random.Random(f"qexml3-bench-{name}")))
        for encoding, data in files.items():
            path = os.path.join(args.folder, f"{name}-{encoding}.xml")
            if os.path.exists(path) and os.path.getsize(path) == len(data):
                with open(path, "rb") as old:
                    if old.read() == data:
                        continue
            with open(path + ".tmp", "wb") as out:
                out.write(data)
            os.replace(path + ".tmp", path)
            print(f"wrote {path} ({len(data)} bytes)", file=sys.stderr)


if __name__ == "__main__":
    main()
