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
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Phone book</source>
        <translation>Telefonbuch</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Aufnahmedatei wählen</translation>
    </message>
    <message>
        <source>Recording name</source>
        <translation>Name der Aufnahme</translation>
    </message>
    <message>
        <source>Recordings are kept in %1</source>
        <translation>Aufnahmen werden in %1 gespeichert</translation>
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
    <message>
        <source>Enter an unique password for encrypting the data.

Keep it save, you&apos;ll need it on Restore.</source>
        <translation>Geben Sie ein eindeutiges Passwort für die Verschlüsselung der Daten ein.

Bewahren Sie es sicher auf, Sie brauchen es für die Wiederherstellung.</translation>
    </message>
    <message>
        <source>All Data Saved to:
%1</source>
        <translation>Alle Daten gespeichert in:
%1</translation>
    </message>
    <message>
        <source>Restoring all data from:
%1

Enter the password for the data as set when the Backup was created,
or leave blank if it&apos;s an older backup file.</source>
        <translation>Alle Daten werden wiederhergestellt aus:
%1

Geben Sie das Passwort ein, das beim Erstellen der Sicherung festgelegt wurde,
oder lassen Sie das Feld bei einer älteren Sicherungsdatei leer.</translation>
    </message>
    <message>
        <source>All Data Restored

Application needs to restart</source>
        <translation>Alle Daten wiederhergestellt

Die Anwendung muss neu gestartet werden</translation>
    </message>
    <message>
        <source>csv Files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Load PhoneBook</source>
        <translation>Telefonbuch laden</translation>
    </message>
    <message>
        <source>Phone book loaded succesfully</source>
        <translation>Telefonbuch erfolgreich geladen</translation>
    </message>
    <message>
        <source>Due to current system policies,&lt;br&gt;a recording can not be created at this location:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Please choose a different recording location in Options</source>
        <translation>Aufgrund der aktuellen Systemrichtlinien&lt;br&gt;kann an diesem Ort keine Aufnahme erstellt werden:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Bitte wählen Sie in den Optionen einen anderen Aufnahmeort</translation>
    </message>
    <message>
        <source>Added to station list:
</source>
        <translation>Zur Senderliste hinzugefügt:
</translation>
    </message>
    <message>
        <source>Vexa Beacon</source>
        <translation>Vexa Beacon</translation>
    </message>
    <message>
        <source>WZT</source>
        <translation>WZT</translation>
    </message>
    <message>
        <source>FTP</source>
        <translation>FTP</translation>
    </message>
    <message>
        <source>Select video ...</source>
        <translation>Video auswählen ...</translation>
    </message>
    <message>
        <source>Select video</source>
        <translation>Video auswählen</translation>
    </message>
    <message>
        <source>STORY</source>
        <translation>STORY</translation>
    </message>
    <message>
        <source>Story transfer</source>
        <translation>Beitragsübertragung</translation>
    </message>
    <message>
        <source>Invite guest...</source>
        <translation>Gast einladen...</translation>
    </message>
    <message>
        <source>Invite guest via email</source>
        <translation>Gast per E-Mail einladen</translation>
    </message>
    <message>
        <source>Mixing console...</source>
        <translation>Mischpult...</translation>
    </message>
    <message>
        <source>Open Mixing console</source>
        <translation>Mischpult öffnen</translation>
    </message>
    <message>
        <source>Guest list</source>
        <translation>Gästeliste</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Manage ...</source>
        <translation>Verwalten ...</translation>
    </message>
    <message>
        <source>Open Rooms Manager </source>
        <translation>Raumverwaltung öffnen </translation>
    </message>
    <message>
        <source>Answering Machine</source>
        <translation>Anrufbeantworter</translation>
    </message>
    <message>
        <source>Keyboard shortcuts ...</source>
        <translation>Tastenkürzel ...</translation>
    </message>
    <message>
        <source>Edit keyboard shortcuts</source>
        <translation>Tastenkürzel bearbeiten</translation>
    </message>
    <message>
        <source>Show SIP+</source>
        <translation>SIP+ anzeigen</translation>
    </message>
    <message>
        <source>Show SIP+ window</source>
        <translation>SIP+-Fenster anzeigen</translation>
    </message>
</context>
<context>
    <name>MicPopup</name>
    <message>
        <source>Preset</source>
        <translation>Voreinstellung</translation>
    </message>
    <message>
        <source>Current Preset Name</source>
        <translation>Name der aktuellen Voreinstellung</translation>
    </message>
    <message>
        <source>STEREO</source>
        <translation>STEREO</translation>
    </message>
    <message>
        <source>CUE</source>
        <translation>CUE</translation>
    </message>
    <message>
        <source>CUE POST
HP FADER</source>
        <translation>CUE NACH
KH-REGLER</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>STUMM</translation>
    </message>
    <message>
        <source>LO CUT</source>
        <translation>LO CUT</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>CUE  LEVEL</source>
        <translation>CUE-PEGEL</translation>
    </message>
    <message>
        <source>Stereo or Mono input</source>
        <translation>Stereo- oder Mono-Eingang</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Abhöre</translation>
    </message>
    <message>
        <source>Pre output monitor</source>
        <translation>Abhöre vor dem Ausgang</translation>
    </message>
    <message>
        <source>Mute Microphone</source>
        <translation>Mikrofon stummschalten</translation>
    </message>
    <message>
        <source>Lo Cut filter</source>
        <translation>Trittschallfilter</translation>
    </message>
    <message>
        <source>Monitor level in dB</source>
        <translation>Abhörpegel in dB</translation>
    </message>
    <message>
        <source>Monitor level</source>
        <translation>Abhörpegel</translation>
    </message>
</context>
<context>
    <name>ZuzeBase</name>
    <message>
        <source>Button Guard</source>
        <translation>Tastenschutz</translation>
    </message>
    <message>
        <source>This will stop the Zuze Stream.

Disconnect ?</source>
        <translation>Dadurch wird der Zuze-Stream beendet.

Verbindung trennen?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Only 16, 24 or 32-bit files allowed.</source>
        <translation>Nur Dateien mit 16, 24 oder 32 Bit sind erlaubt.</translation>
    </message>
    <message>
        <source>Unsupported sample-rate.</source>
        <translation>Nicht unterstützte Abtastrate.</translation>
    </message>
    <message>
        <source>File error %1</source>
        <translation>Dateifehler %1</translation>
    </message>
    <message>
        <source>Unsupported data Format %1</source>
        <translation>Nicht unterstütztes Datenformat %1</translation>
    </message>
    <message>
        <source>Can not load playlist</source>
        <translation>Wiedergabeliste kann nicht geladen werden</translation>
    </message>
    <message>
        <source>At least one file has %1</source>
        <translation>Mindestens eine Datei hat: %1</translation>
    </message>
    <message>
        <source>Maybe a referred file doesn&apos;t exist?</source>
        <translation>Existiert vielleicht eine der angegebenen Dateien nicht?</translation>
    </message>
    <message>
        <source>Can not load file</source>
        <translation>Datei kann nicht geladen werden</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Abspielen von... hier drücken</translation>
    </message>
    <message>
        <source>Audio Disconnected</source>
        <translation>Audio getrennt</translation>
    </message>
    <message>
        <source>The used audio input device is disconnected</source>
        <translation>Das verwendete Audio-Eingabegerät wurde getrennt</translation>
    </message>
    <message>
        <source>The used audio output device is disconnected</source>
        <translation>Das verwendete Audio-Ausgabegerät wurde getrennt</translation>
    </message>
</context>
<context>
    <name>ZuzeWindow</name>
    <message>
        <source>Connect error</source>
        <translation>Verbindungsfehler</translation>
    </message>
    <message>
        <source>Tried to call </source>
        <translation>Anrufversuch bei </translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation>Falscher Benutzername oder falsches Passwort.</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Keine Antwort</translation>
    </message>
    <message>
        <source>Can not connect to:
</source>
        <translation>Verbindung nicht möglich mit:
</translation>
    </message>
    <message>
        <source>
But that user is not online.</source>
        <translation>
Aber dieser Teilnehmer ist nicht online.</translation>
    </message>
    <message>
        <source>
But that user cancelled the call.</source>
        <translation>
Aber dieser Teilnehmer hat den Anruf abgebrochen.</translation>
    </message>
    <message>
        <source>
But that user is busy.</source>
        <translation>
Aber dieser Teilnehmer ist besetzt.</translation>
    </message>
    <message>
        <source>
But that user refused the requested format.</source>
        <translation>
Aber dieser Teilnehmer hat das angeforderte Format abgelehnt.</translation>
    </message>
    <message>
        <source>
But that user does not seem to exist.</source>
        <translation>
Aber dieser Teilnehmer scheint nicht zu existieren.</translation>
    </message>
    <message>
        <source>Call refused by SIP server.
Maybe you&apos;re not registered ?</source>
        <translation>Anruf vom SIP-Server abgelehnt.
Sind Sie vielleicht nicht registriert?</translation>
    </message>
    <message>
        <source>Malformed response received.</source>
        <translation>Fehlerhafte Antwort empfangen.</translation>
    </message>
    <message>
        <source>SIP Server down.</source>
        <translation>SIP-Server nicht erreichbar.</translation>
    </message>
    <message>
        <source>Time out.
No input stream anymore.</source>
        <translation>Zeitüberschreitung.
Kein Eingangsstream mehr.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>! No Audio clock from Audioinput !&lt;br&gt;Check Digital Input</source>
        <translation>! Kein Audiotakt vom Audioeingang !&lt;br&gt;Digitaleingang prüfen</translation>
    </message>
    <message>
        <source>SIP Server not known,</source>
        <translation>SIP-Server nicht bekannt,</translation>
    </message>
    <message>
        <source>Can not register.
Maybe username or password wrong ?</source>
        <translation>Registrierung nicht möglich.
Sind Benutzername oder Passwort falsch?</translation>
    </message>
    <message>
        <source>Mic level
-inf dB</source>
        <translation>Mikrofonpegel
-inf dB</translation>
    </message>
    <message>
        <source>Mic level
%1 dB</source>
        <translation>Mikrofonpegel
%1 dB</translation>
    </message>
    <message>
        <source>Headphone level
%1 dB</source>
        <translation>Kopfhörerpegel
%1 dB</translation>
    </message>
    <message>
        <source>Mic error</source>
        <translation>Mikrofonfehler</translation>
    </message>
    <message>
        <source>Pincode incorrect</source>
        <translation>PIN-Code falsch</translation>
    </message>
    <message>
        <source>Open file for playing</source>
        <translation>Datei zum Abspielen öffnen</translation>
    </message>
    <message>
        <source>All supported files (*.wav *.bwf *.lpl);;Audio files (*.wav *.bwf);;Playlist (*.lpl)</source>
        <translation>Alle unterstützten Dateien (*.wav *.bwf *.lpl);;Audiodateien (*.wav *.bwf);;Wiedergabeliste (*.lpl)</translation>
    </message>
    <message>
        <source>Mic Mute On/Off</source>
        <translation>Mikrofon stumm ein/aus</translation>
    </message>
    <message>
        <source>Switch Cue On/Off</source>
        <translation>Cue ein/aus</translation>
    </message>
    <message>
        <source>Incoming call from: </source>
        <translation>Eingehender Anruf von: </translation>
    </message>
    <message>
        <source>SIP registering..</source>
        <translation>SIP-Registrierung..</translation>
    </message>
    <message>
        <source>Vexa Beacon</source>
        <translation>Vexa Beacon</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>Hauptfenster</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message>
        <source>Soundbites</source>
        <translation>Soundbites</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notizen</translation>
    </message>
    <message>
        <source>Web Control</source>
        <translation>Web-Steuerung</translation>
    </message>
    <message>
        <source>SIP+</source>
        <translation>SIP+</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Sender auswählen...</translation>
    </message>
    <message>
        <source>Select a station</source>
        <translation>Sender auswählen</translation>
    </message>
    <message>
        <source>50:00</source>
        <translation>50:00</translation>
    </message>
    <message>
        <source>Record to... press me</source>
        <translation>Aufnehmen nach... hier drücken</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Aufnahmedatei wählen...</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Aufnahmedatei wählen</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Abspielen von... hier drücken</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Datei zum Abspielen öffnen...</translation>
    </message>
    <message>
        <source>0:00</source>
        <translation>0:00</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Aufnahme</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Mic on/transmit</source>
        <translation>Mikro ein/senden</translation>
    </message>
    <message>
        <source>Microphone on and transmit</source>
        <translation>Mikrofon ein und senden</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <source>Mute Bell</source>
        <translation>Klingel stumm</translation>
    </message>
    <message>
        <source>Headphone level</source>
        <translation>Kopfhörerpegel</translation>
    </message>
    <message>
        <source>-20dB</source>
        <translation>-20dB</translation>
    </message>
    <message>
        <source>Headphone Mute/Unmute</source>
        <translation>Kopfhörer stumm/laut</translation>
    </message>
    <message>
        <source>Headphone Mute Unmute</source>
        <translation>Kopfhörer stumm laut</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Talk Back</source>
        <translation>Rücksprache</translation>
    </message>
    <message>
        <source>Dail Pad</source>
        <translation>Wähltastatur</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Mic level</source>
        <translation>Mikrofonpegel</translation>
    </message>
    <message>
        <source>Microphone level</source>
        <translation>Mikrofonpegel</translation>
    </message>
    <message>
        <source>Switch Cue On Off</source>
        <translation>Cue ein aus</translation>
    </message>
</context>
</TS>
