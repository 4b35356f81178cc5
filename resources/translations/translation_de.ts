<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>MainWindow</name>
    <message>
        <source>Tools</source>
        <translation>Werkzeuge</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Sender auswählen...</translation>
    </message>
    <message>
        <source>Select audio I/O...</source>
        <translation>Audio-Ein-/Ausgabe wählen...</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Datei zum Abspielen öffnen...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Aufnahmedatei wählen...</translation>
    </message>
    <message>
        <source>From a file</source>
        <translation>Aus einer Datei</translation>
    </message>
    <message>
        <source>From a URL</source>
        <translation>Von einer URL</translation>
    </message>
    <message>
        <source>Add Station...</source>
        <translation>Sender hinzufügen...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Optionen...</translation>
    </message>
    <message>
        <source>Audio Editor</source>
        <translation>Audio-Editor</translation>
    </message>
    <message>
        <source>Sound file Player</source>
        <translation>Audiodatei-Player</translation>
    </message>
    <message>
        <source>Backup data</source>
        <translation>Daten sichern</translation>
    </message>
    <message>
        <source>Restore data</source>
        <translation>Daten wiederherstellen</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Backup data done</source>
        <translation>Datensicherung abgeschlossen</translation>
    </message>
    <message>
        <source>Backup data error</source>
        <translation>Fehler bei der Datensicherung</translation>
    </message>
    <message>
        <source>Restore data done</source>
        <translation>Wiederherstellung abgeschlossen</translation>
    </message>
    <message>
        <source>Restore data error</source>
        <translation>Fehler bei der Wiederherstellung</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Cannot find %1 Translation Resource</source>
        <translation>Übersetzung nicht gefunden: %1</translation>
    </message>
    <message>
        <source>Add phonebook from file</source>
        <translation>Telefonbuch aus Datei hinzufügen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
</TS>
