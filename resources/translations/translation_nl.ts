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
        <source>File</source>
        <translation>Bestand</translation>
    </message>
    <message>
        <source>Phone book</source>
        <translation>Telefoonboek</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Opnamebestand kiezen</translation>
    </message>
    <message>
        <source>Recording name</source>
        <translation>Naam van de opname</translation>
    </message>
    <message>
        <source>Recordings are kept in %1</source>
        <translation>Opnamen worden bewaard in %1</translation>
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
    <message>
        <source>Enter an unique password for encrypting the data.

Keep it save, you&apos;ll need it on Restore.</source>
        <translation>Voer een uniek wachtwoord in om de gegevens te versleutelen.

Bewaar het goed, u hebt het nodig bij het herstellen.</translation>
    </message>
    <message>
        <source>All Data Saved to:
%1</source>
        <translation>Alle gegevens opgeslagen in:
%1</translation>
    </message>
    <message>
        <source>Restoring all data from:
%1

Enter the password for the data as set when the Backup was created,
or leave blank if it&apos;s an older backup file.</source>
        <translation>Alle gegevens worden hersteld uit:
%1

Voer het wachtwoord in dat bij het maken van de back-up is ingesteld,
of laat het leeg bij een ouder back-upbestand.</translation>
    </message>
    <message>
        <source>All Data Restored

Application needs to restart</source>
        <translation>Alle gegevens hersteld

De toepassing moet opnieuw worden gestart</translation>
    </message>
    <message>
        <source>csv Files (*.csv)</source>
        <translation>CSV-bestanden (*.csv)</translation>
    </message>
    <message>
        <source>Load PhoneBook</source>
        <translation>Telefoonboek laden</translation>
    </message>
    <message>
        <source>Phone book loaded succesfully</source>
        <translation>Telefoonboek met succes geladen</translation>
    </message>
    <message>
        <source>Due to current system policies,&lt;br&gt;a recording can not be created at this location:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Please choose a different recording location in Options</source>
        <translation>Door het huidige systeembeleid&lt;br&gt;kan op deze locatie geen opname worden gemaakt:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Kies een andere opnamelocatie in Opties</translation>
    </message>
    <message>
        <source>Added to station list:
</source>
        <translation>Toegevoegd aan de stationslijst:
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
        <translation>Video kiezen ...</translation>
    </message>
    <message>
        <source>Select video</source>
        <translation>Video kiezen</translation>
    </message>
    <message>
        <source>STORY</source>
        <translation>STORY</translation>
    </message>
    <message>
        <source>Story transfer</source>
        <translation>Reportage-overdracht</translation>
    </message>
    <message>
        <source>Invite guest...</source>
        <translation>Gast uitnodigen...</translation>
    </message>
    <message>
        <source>Invite guest via email</source>
        <translation>Gast uitnodigen per e-mail</translation>
    </message>
    <message>
        <source>Mixing console...</source>
        <translation>Mengpaneel...</translation>
    </message>
    <message>
        <source>Open Mixing console</source>
        <translation>Mengpaneel openen</translation>
    </message>
    <message>
        <source>Guest list</source>
        <translation>Gastenlijst</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Logboek</translation>
    </message>
    <message>
        <source>Manage ...</source>
        <translation>Beheren ...</translation>
    </message>
    <message>
        <source>Open Rooms Manager </source>
        <translation>Ruimtebeheer openen </translation>
    </message>
    <message>
        <source>Answering Machine</source>
        <translation>Antwoordapparaat</translation>
    </message>
    <message>
        <source>Keyboard shortcuts ...</source>
        <translation>Sneltoetsen ...</translation>
    </message>
    <message>
        <source>Edit keyboard shortcuts</source>
        <translation>Sneltoetsen bewerken</translation>
    </message>
    <message>
        <source>Show SIP+</source>
        <translation>SIP+ tonen</translation>
    </message>
    <message>
        <source>Show SIP+ window</source>
        <translation>SIP+-venster tonen</translation>
    </message>
</context>
<context>
    <name>MicPopup</name>
    <message>
        <source>Preset</source>
        <translation>Voorinstelling</translation>
    </message>
    <message>
        <source>Current Preset Name</source>
        <translation>Naam van de huidige voorinstelling</translation>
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
        <translation>CUE NA
HP-FADER</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>DEMPEN</translation>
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
        <translation>CUE-NIVEAU</translation>
    </message>
    <message>
        <source>Stereo or Mono input</source>
        <translation>Stereo- of mono-ingang</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Meeluisteren</translation>
    </message>
    <message>
        <source>Pre output monitor</source>
        <translation>Meeluisteren vóór de uitgang</translation>
    </message>
    <message>
        <source>Mute Microphone</source>
        <translation>Microfoon dempen</translation>
    </message>
    <message>
        <source>Lo Cut filter</source>
        <translation>Laag-afsnijfilter</translation>
    </message>
    <message>
        <source>Monitor level in dB</source>
        <translation>Meeluisterniveau in dB</translation>
    </message>
    <message>
        <source>Monitor level</source>
        <translation>Meeluisterniveau</translation>
    </message>
</context>
<context>
    <name>ZuzeBase</name>
    <message>
        <source>Button Guard</source>
        <translation>Knopbeveiliging</translation>
    </message>
    <message>
        <source>This will stop the Zuze Stream.

Disconnect ?</source>
        <translation>Hiermee stopt de Zuze-stream.

Verbinding verbreken?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nee</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Bestand niet gevonden</translation>
    </message>
    <message>
        <source>Only 16, 24 or 32-bit files allowed.</source>
        <translation>Alleen bestanden van 16, 24 of 32 bit zijn toegestaan.</translation>
    </message>
    <message>
        <source>Unsupported sample-rate.</source>
        <translation>Niet-ondersteunde samplefrequentie.</translation>
    </message>
    <message>
        <source>File error %1</source>
        <translation>Bestandsfout %1</translation>
    </message>
    <message>
        <source>Unsupported data Format %1</source>
        <translation>Niet-ondersteunde gegevensindeling %1</translation>
    </message>
    <message>
        <source>Can not load playlist</source>
        <translation>Afspeellijst kan niet worden geladen</translation>
    </message>
    <message>
        <source>At least one file has %1</source>
        <translation>Minstens één bestand heeft: %1</translation>
    </message>
    <message>
        <source>Maybe a referred file doesn&apos;t exist?</source>
        <translation>Bestaat een van de genoemde bestanden misschien niet?</translation>
    </message>
    <message>
        <source>Can not load file</source>
        <translation>Bestand kan niet worden geladen</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Afspelen vanaf... druk hier</translation>
    </message>
    <message>
        <source>Audio Disconnected</source>
        <translation>Audio losgekoppeld</translation>
    </message>
    <message>
        <source>The used audio input device is disconnected</source>
        <translation>Het gebruikte audio-invoerapparaat is losgekoppeld</translation>
    </message>
    <message>
        <source>The used audio output device is disconnected</source>
        <translation>Het gebruikte audio-uitvoerapparaat is losgekoppeld</translation>
    </message>
</context>
<context>
    <name>ZuzeWindow</name>
    <message>
        <source>Connect error</source>
        <translation>Verbindingsfout</translation>
    </message>
    <message>
        <source>Tried to call </source>
        <translation>Geprobeerd te bellen: </translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation>Verkeerde gebruikersnaam of verkeerd wachtwoord.</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Geen antwoord</translation>
    </message>
    <message>
        <source>Can not connect to:
</source>
        <translation>Kan geen verbinding maken met:
</translation>
    </message>
    <message>
        <source>
But that user is not online.</source>
        <translation>
Maar die gebruiker is niet online.</translation>
    </message>
    <message>
        <source>
But that user cancelled the call.</source>
        <translation>
Maar die gebruiker heeft de oproep geannuleerd.</translation>
    </message>
    <message>
        <source>
But that user is busy.</source>
        <translation>
Maar die gebruiker is in gesprek.</translation>
    </message>
    <message>
        <source>
But that user refused the requested format.</source>
        <translation>
Maar die gebruiker heeft het gevraagde formaat geweigerd.</translation>
    </message>
    <message>
        <source>
But that user does not seem to exist.</source>
        <translation>
Maar die gebruiker lijkt niet te bestaan.</translation>
    </message>
    <message>
        <source>Call refused by SIP server.
Maybe you&apos;re not registered ?</source>
        <translation>Oproep geweigerd door de SIP-server.
Bent u misschien niet geregistreerd?</translation>
    </message>
    <message>
        <source>Malformed response received.</source>
        <translation>Ongeldig antwoord ontvangen.</translation>
    </message>
    <message>
        <source>SIP Server down.</source>
        <translation>SIP-server onbereikbaar.</translation>
    </message>
    <message>
        <source>Time out.
No input stream anymore.</source>
        <translation>Time-out.
Geen inkomende stream meer.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>! No Audio clock from Audioinput !&lt;br&gt;Check Digital Input</source>
        <translation>! Geen audioklok van de audio-ingang !&lt;br&gt;Controleer de digitale ingang</translation>
    </message>
    <message>
        <source>SIP Server not known,</source>
        <translation>SIP-server onbekend,</translation>
    </message>
    <message>
        <source>Can not register.
Maybe username or password wrong ?</source>
        <translation>Registreren niet mogelijk.
Is de gebruikersnaam of het wachtwoord misschien verkeerd?</translation>
    </message>
    <message>
        <source>Mic level
-inf dB</source>
        <translation>Microfoonniveau
-inf dB</translation>
    </message>
    <message>
        <source>Mic level
%1 dB</source>
        <translation>Microfoonniveau
%1 dB</translation>
    </message>
    <message>
        <source>Headphone level
%1 dB</source>
        <translation>Koptelefoonniveau
%1 dB</translation>
    </message>
    <message>
        <source>Mic error</source>
        <translation>Microfoonfout</translation>
    </message>
    <message>
        <source>Pincode incorrect</source>
        <translation>Pincode onjuist</translation>
    </message>
    <message>
        <source>Open file for playing</source>
        <translation>Bestand openen om af te spelen</translation>
    </message>
    <message>
        <source>All supported files (*.wav *.bwf *.lpl);;Audio files (*.wav *.bwf);;Playlist (*.lpl)</source>
        <translation>Alle ondersteunde bestanden (*.wav *.bwf *.lpl);;Audiobestanden (*.wav *.bwf);;Afspeellijst (*.lpl)</translation>
    </message>
    <message>
        <source>Mic Mute On/Off</source>
        <translation>Microfoon dempen aan/uit</translation>
    </message>
    <message>
        <source>Switch Cue On/Off</source>
        <translation>Cue aan/uit</translation>
    </message>
    <message>
        <source>Incoming call from: </source>
        <translation>Inkomende oproep van: </translation>
    </message>
    <message>
        <source>SIP registering..</source>
        <translation>SIP-registratie..</translation>
    </message>
    <message>
        <source>Vexa Beacon</source>
        <translation>Vexa Beacon</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>Hoofdvenster</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message>
        <source>Soundbites</source>
        <translation>Geluidsfragmenten</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notities</translation>
    </message>
    <message>
        <source>Web Control</source>
        <translation>Webbediening</translation>
    </message>
    <message>
        <source>SIP+</source>
        <translation>SIP+</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Station kiezen...</translation>
    </message>
    <message>
        <source>Select a station</source>
        <translation>Station kiezen</translation>
    </message>
    <message>
        <source>50:00</source>
        <translation>50:00</translation>
    </message>
    <message>
        <source>Record to... press me</source>
        <translation>Opnemen naar... druk hier</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Opnamebestand kiezen...</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Opnamebestand kiezen</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Afspelen vanaf... druk hier</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Bestand openen om af te spelen...</translation>
    </message>
    <message>
        <source>0:00</source>
        <translation>0:00</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Opnemen</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Afspelen</translation>
    </message>
    <message>
        <source>Mic on/transmit</source>
        <translation>Microfoon aan/zenden</translation>
    </message>
    <message>
        <source>Microphone on and transmit</source>
        <translation>Microfoon aan en zenden</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>Opnamen</translation>
    </message>
    <message>
        <source>Mute Bell</source>
        <translation>Bel dempen</translation>
    </message>
    <message>
        <source>Headphone level</source>
        <translation>Koptelefoonniveau</translation>
    </message>
    <message>
        <source>-20dB</source>
        <translation>-20dB</translation>
    </message>
    <message>
        <source>Headphone Mute/Unmute</source>
        <translation>Koptelefoon dempen/aan</translation>
    </message>
    <message>
        <source>Headphone Mute Unmute</source>
        <translation>Koptelefoon dempen aan</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Over</translation>
    </message>
    <message>
        <source>Talk Back</source>
        <translation>Talkback</translation>
    </message>
    <message>
        <source>Dail Pad</source>
        <translation>Kiestoetsen</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Instellingen</translation>
    </message>
    <message>
        <source>Mic level</source>
        <translation>Microfoonniveau</translation>
    </message>
    <message>
        <source>Microphone level</source>
        <translation>Microfoonniveau</translation>
    </message>
    <message>
        <source>Switch Cue On Off</source>
        <translation>Cue aan uit</translation>
    </message>
</context>
</TS>
