<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl">
<context>
    <name>MainWindow</name>
    <message>
        <source>Tools</source>
        <translation>Extra</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Over</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Station kiezen...</translation>
    </message>
    <message>
        <source>Select audio I/O...</source>
        <translation>Audio-in-/uitvoer kiezen...</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Bestand openen om af te spelen...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Afsluiten</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Opnamebestand kiezen...</translation>
    </message>
    <message>
        <source>From a file</source>
        <translation>Uit een bestand</translation>
    </message>
    <message>
        <source>From a URL</source>
        <translation>Van een URL</translation>
    </message>
    <message>
        <source>Add Station...</source>
        <translation>Station toevoegen...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Opties...</translation>
    </message>
    <message>
        <source>Audio Editor</source>
        <translation>Audio-editor</translation>
    </message>
    <message>
        <source>Sound file Player</source>
        <translation>Geluidsbestandspeler</translation>
    </message>
    <message>
        <source>Backup data</source>
        <translation>Gegevens back-uppen</translation>
    </message>
    <message>
        <source>Restore data</source>
        <translation>Gegevens herstellen</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Wachtwoord</translation>
    </message>
    <message>
        <source>Backup data done</source>
        <translation>Back-up voltooid</translation>
    </message>
    <message>
        <source>Backup data error</source>
        <translation>Back-upfout</translation>
    </message>
    <message>
        <source>Restore data done</source>
        <translation>Herstel voltooid</translation>
    </message>
    <message>
        <source>Restore data error</source>
        <translation>Herstelfout</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Taal</translation>
    </message>
    <message>
        <source>Cannot find %1 Translation Resource</source>
        <translation>Vertaling niet gevonden: %1</translation>
    </message>
    <message>
        <source>Add phonebook from file</source>
        <translation>Telefoonboek uit bestand toevoegen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fout</translation>
    </message>
</context>
</TS>
