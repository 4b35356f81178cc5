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
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Phone book</source>
        <translation>Rubrica</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aiuto</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Scegli il file di registrazione</translation>
    </message>
    <message>
        <source>Recording name</source>
        <translation>Nome della registrazione</translation>
    </message>
    <message>
        <source>Recordings are kept in %1</source>
        <translation>Le registrazioni sono salvate in %1</translation>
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
    <message>
        <source>Enter an unique password for encrypting the data.

Keep it save, you&apos;ll need it on Restore.</source>
        <translation>Inserire una password univoca per cifrare i dati.

Conservarla al sicuro, servirà per il ripristino.</translation>
    </message>
    <message>
        <source>All Data Saved to:
%1</source>
        <translation>Tutti i dati salvati in:
%1</translation>
    </message>
    <message>
        <source>Restoring all data from:
%1

Enter the password for the data as set when the Backup was created,
or leave blank if it&apos;s an older backup file.</source>
        <translation>Ripristino di tutti i dati da:
%1

Inserire la password impostata al momento della creazione del backup,
oppure lasciare vuoto se si tratta di un file di backup precedente.</translation>
    </message>
    <message>
        <source>All Data Restored

Application needs to restart</source>
        <translation>Tutti i dati ripristinati

È necessario riavviare l&apos;applicazione</translation>
    </message>
    <message>
        <source>csv Files (*.csv)</source>
        <translation>File CSV (*.csv)</translation>
    </message>
    <message>
        <source>Load PhoneBook</source>
        <translation>Carica rubrica</translation>
    </message>
    <message>
        <source>Phone book loaded succesfully</source>
        <translation>Rubrica caricata correttamente</translation>
    </message>
    <message>
        <source>Due to current system policies,&lt;br&gt;a recording can not be created at this location:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Please choose a different recording location in Options</source>
        <translation>A causa dei criteri di sistema attuali,&lt;br&gt;non è possibile creare una registrazione in questa posizione:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Scegliere un&apos;altra posizione di registrazione in Opzioni</translation>
    </message>
    <message>
        <source>Added to station list:
</source>
        <translation>Aggiunta all&apos;elenco delle stazioni:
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
        <translation>Seleziona video ...</translation>
    </message>
    <message>
        <source>Select video</source>
        <translation>Seleziona video</translation>
    </message>
    <message>
        <source>STORY</source>
        <translation>STORY</translation>
    </message>
    <message>
        <source>Story transfer</source>
        <translation>Trasferimento servizi</translation>
    </message>
    <message>
        <source>Invite guest...</source>
        <translation>Invita ospite...</translation>
    </message>
    <message>
        <source>Invite guest via email</source>
        <translation>Invita un ospite via e-mail</translation>
    </message>
    <message>
        <source>Mixing console...</source>
        <translation>Mixer...</translation>
    </message>
    <message>
        <source>Open Mixing console</source>
        <translation>Apri il mixer</translation>
    </message>
    <message>
        <source>Guest list</source>
        <translation>Elenco ospiti</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Registro</translation>
    </message>
    <message>
        <source>Manage ...</source>
        <translation>Gestisci ...</translation>
    </message>
    <message>
        <source>Open Rooms Manager </source>
        <translation>Apri la gestione stanze </translation>
    </message>
    <message>
        <source>Answering Machine</source>
        <translation>Segreteria telefonica</translation>
    </message>
    <message>
        <source>Keyboard shortcuts ...</source>
        <translation>Scorciatoie da tastiera ...</translation>
    </message>
    <message>
        <source>Edit keyboard shortcuts</source>
        <translation>Modifica scorciatoie da tastiera</translation>
    </message>
    <message>
        <source>Show SIP+</source>
        <translation>Mostra SIP+</translation>
    </message>
    <message>
        <source>Show SIP+ window</source>
        <translation>Mostra la finestra SIP+</translation>
    </message>
</context>
<context>
    <name>MicPopup</name>
    <message>
        <source>Preset</source>
        <translation>Preset</translation>
    </message>
    <message>
        <source>Current Preset Name</source>
        <translation>Nome del preset attuale</translation>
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
        <translation>CUE POST
FADER CUFFIA</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>MUTO</translation>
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
        <translation>LIVELLO CUE</translation>
    </message>
    <message>
        <source>Stereo or Mono input</source>
        <translation>Ingresso stereo o mono</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Ascolto</translation>
    </message>
    <message>
        <source>Pre output monitor</source>
        <translation>Ascolto prima dell&apos;uscita</translation>
    </message>
    <message>
        <source>Mute Microphone</source>
        <translation>Silenzia il microfono</translation>
    </message>
    <message>
        <source>Lo Cut filter</source>
        <translation>Filtro taglia-basso</translation>
    </message>
    <message>
        <source>Monitor level in dB</source>
        <translation>Livello di ascolto in dB</translation>
    </message>
    <message>
        <source>Monitor level</source>
        <translation>Livello di ascolto</translation>
    </message>
</context>
<context>
    <name>ZuzeBase</name>
    <message>
        <source>Button Guard</source>
        <translation>Protezione pulsante</translation>
    </message>
    <message>
        <source>This will stop the Zuze Stream.

Disconnect ?</source>
        <translation>Questo interromperà lo stream Zuze.

Disconnettere?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sì</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>File non trovato</translation>
    </message>
    <message>
        <source>Only 16, 24 or 32-bit files allowed.</source>
        <translation>Sono ammessi solo file a 16, 24 o 32 bit.</translation>
    </message>
    <message>
        <source>Unsupported sample-rate.</source>
        <translation>Frequenza di campionamento non supportata.</translation>
    </message>
    <message>
        <source>File error %1</source>
        <translation>Errore del file %1</translation>
    </message>
    <message>
        <source>Unsupported data Format %1</source>
        <translation>Formato dati non supportato %1</translation>
    </message>
    <message>
        <source>Can not load playlist</source>
        <translation>Impossibile caricare la playlist</translation>
    </message>
    <message>
        <source>At least one file has %1</source>
        <translation>Almeno un file presenta: %1</translation>
    </message>
    <message>
        <source>Maybe a referred file doesn&apos;t exist?</source>
        <translation>Forse uno dei file indicati non esiste?</translation>
    </message>
    <message>
        <source>Can not load file</source>
        <translation>Impossibile caricare il file</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Riproduci da... premi qui</translation>
    </message>
    <message>
        <source>Audio Disconnected</source>
        <translation>Audio scollegato</translation>
    </message>
    <message>
        <source>The used audio input device is disconnected</source>
        <translation>Il dispositivo di ingresso audio in uso è stato scollegato</translation>
    </message>
    <message>
        <source>The used audio output device is disconnected</source>
        <translation>Il dispositivo di uscita audio in uso è stato scollegato</translation>
    </message>
</context>
<context>
    <name>ZuzeWindow</name>
    <message>
        <source>Connect error</source>
        <translation>Errore di connessione</translation>
    </message>
    <message>
        <source>Tried to call </source>
        <translation>Tentata chiamata a </translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation>Nome utente o password errati.</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Nessuna risposta</translation>
    </message>
    <message>
        <source>Can not connect to:
</source>
        <translation>Impossibile connettersi a:
</translation>
    </message>
    <message>
        <source>
But that user is not online.</source>
        <translation>
Ma quell&apos;utente non è online.</translation>
    </message>
    <message>
        <source>
But that user cancelled the call.</source>
        <translation>
Ma quell&apos;utente ha annullato la chiamata.</translation>
    </message>
    <message>
        <source>
But that user is busy.</source>
        <translation>
Ma quell&apos;utente è occupato.</translation>
    </message>
    <message>
        <source>
But that user refused the requested format.</source>
        <translation>
Ma quell&apos;utente ha rifiutato il formato richiesto.</translation>
    </message>
    <message>
        <source>
But that user does not seem to exist.</source>
        <translation>
Ma quell&apos;utente sembra non esistere.</translation>
    </message>
    <message>
        <source>Call refused by SIP server.
Maybe you&apos;re not registered ?</source>
        <translation>Chiamata rifiutata dal server SIP.
Forse non si è registrati?</translation>
    </message>
    <message>
        <source>Malformed response received.</source>
        <translation>Ricevuta una risposta non valida.</translation>
    </message>
    <message>
        <source>SIP Server down.</source>
        <translation>Server SIP non disponibile.</translation>
    </message>
    <message>
        <source>Time out.
No input stream anymore.</source>
        <translation>Tempo scaduto.
Nessuno stream in ingresso.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>! No Audio clock from Audioinput !&lt;br&gt;Check Digital Input</source>
        <translation>! Nessun clock audio dall&apos;ingresso audio !&lt;br&gt;Controllare l&apos;ingresso digitale</translation>
    </message>
    <message>
        <source>SIP Server not known,</source>
        <translation>Server SIP sconosciuto,</translation>
    </message>
    <message>
        <source>Can not register.
Maybe username or password wrong ?</source>
        <translation>Impossibile registrarsi.
Forse nome utente o password errati?</translation>
    </message>
    <message>
        <source>Mic level
-inf dB</source>
        <translation>Livello microfono
-inf dB</translation>
    </message>
    <message>
        <source>Mic level
%1 dB</source>
        <translation>Livello microfono
%1 dB</translation>
    </message>
    <message>
        <source>Headphone level
%1 dB</source>
        <translation>Livello cuffia
%1 dB</translation>
    </message>
    <message>
        <source>Mic error</source>
        <translation>Errore microfono</translation>
    </message>
    <message>
        <source>Pincode incorrect</source>
        <translation>Codice PIN errato</translation>
    </message>
    <message>
        <source>Open file for playing</source>
        <translation>Apri file da riprodurre</translation>
    </message>
    <message>
        <source>All supported files (*.wav *.bwf *.lpl);;Audio files (*.wav *.bwf);;Playlist (*.lpl)</source>
        <translation>Tutti i file supportati (*.wav *.bwf *.lpl);;File audio (*.wav *.bwf);;Playlist (*.lpl)</translation>
    </message>
    <message>
        <source>Mic Mute On/Off</source>
        <translation>Muto microfono on/off</translation>
    </message>
    <message>
        <source>Switch Cue On/Off</source>
        <translation>Cue on/off</translation>
    </message>
    <message>
        <source>Incoming call from: </source>
        <translation>Chiamata in arrivo da: </translation>
    </message>
    <message>
        <source>SIP registering..</source>
        <translation>Registrazione SIP..</translation>
    </message>
    <message>
        <source>Vexa Beacon</source>
        <translation>Vexa Beacon</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>Finestra principale</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message>
        <source>Soundbites</source>
        <translation>Clip audio</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Web Control</source>
        <translation>Controllo web</translation>
    </message>
    <message>
        <source>SIP+</source>
        <translation>SIP+</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Seleziona una stazione...</translation>
    </message>
    <message>
        <source>Select a station</source>
        <translation>Seleziona una stazione</translation>
    </message>
    <message>
        <source>50:00</source>
        <translation>50:00</translation>
    </message>
    <message>
        <source>Record to... press me</source>
        <translation>Registra su... premi qui</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Scegli il file di registrazione...</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Scegli il file di registrazione</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Riproduci da... premi qui</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Apri file da riprodurre...</translation>
    </message>
    <message>
        <source>0:00</source>
        <translation>0:00</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Registra</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Riproduci</translation>
    </message>
    <message>
        <source>Mic on/transmit</source>
        <translation>Microfono on/trasmetti</translation>
    </message>
    <message>
        <source>Microphone on and transmit</source>
        <translation>Microfono attivo e trasmissione</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connetti</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>Registrazioni</translation>
    </message>
    <message>
        <source>Mute Bell</source>
        <translation>Silenzia suoneria</translation>
    </message>
    <message>
        <source>Headphone level</source>
        <translation>Livello cuffia</translation>
    </message>
    <message>
        <source>-20dB</source>
        <translation>-20dB</translation>
    </message>
    <message>
        <source>Headphone Mute/Unmute</source>
        <translation>Cuffia muto/attivo</translation>
    </message>
    <message>
        <source>Headphone Mute Unmute</source>
        <translation>Cuffia muto attivo</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Informazioni su</translation>
    </message>
    <message>
        <source>Talk Back</source>
        <translation>Talkback</translation>
    </message>
    <message>
        <source>Dail Pad</source>
        <translation>Tastierino</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Mic level</source>
        <translation>Livello microfono</translation>
    </message>
    <message>
        <source>Microphone level</source>
        <translation>Livello del microfono</translation>
    </message>
    <message>
        <source>Switch Cue On Off</source>
        <translation>Cue on off</translation>
    </message>
</context>
</TS>
