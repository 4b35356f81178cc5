<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>MainWindow</name>
    <message>
        <source>Tools</source>
        <translation>Strumenti</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Informazioni su</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Seleziona una stazione...</translation>
    </message>
    <message>
        <source>Select audio I/O...</source>
        <translation>Seleziona I/O audio...</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Apri file da riprodurre...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Scegli il file di registrazione...</translation>
    </message>
    <message>
        <source>From a file</source>
        <translation>Da un file</translation>
    </message>
    <message>
        <source>From a URL</source>
        <translation>Da un URL</translation>
    </message>
    <message>
        <source>Add Station...</source>
        <translation>Aggiungi stazione...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Opzioni...</translation>
    </message>
    <message>
        <source>Audio Editor</source>
        <translation>Editor audio</translation>
    </message>
    <message>
        <source>Sound file Player</source>
        <translation>Lettore di file audio</translation>
    </message>
    <message>
        <source>Backup data</source>
        <translation>Backup dei dati</translation>
    </message>
    <message>
        <source>Restore data</source>
        <translation>Ripristina dati</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Backup data done</source>
        <translation>Backup completato</translation>
    </message>
    <message>
        <source>Backup data error</source>
        <translation>Errore di backup</translation>
    </message>
    <message>
        <source>Restore data done</source>
        <translation>Ripristino completato</translation>
    </message>
    <message>
        <source>Restore data error</source>
        <translation>Errore di ripristino</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>Cannot find %1 Translation Resource</source>
        <translation>Traduzione non trovata: %1</translation>
    </message>
    <message>
        <source>Add phonebook from file</source>
        <translation>Aggiungi rubrica da file</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Errore</translation>
    </message>
</context>
</TS>
