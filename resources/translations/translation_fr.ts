<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MainWindow</name>
    <message>
        <source>Tools</source>
        <translation>Outils</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Phone book</source>
        <translation>Annuaire</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Choisir le fichier d&apos;enregistrement</translation>
    </message>
    <message>
        <source>Recording name</source>
        <translation>Nom de l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Recordings are kept in %1</source>
        <translation>Les enregistrements sont conservés dans %1</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos de</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Choisir une station...</translation>
    </message>
    <message>
        <source>Select audio I/O...</source>
        <translation>Choisir l&apos;E/S audio...</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Ouvrir un fichier à lire...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Choisir le fichier d&apos;enregistrement...</translation>
    </message>
    <message>
        <source>From a file</source>
        <translation>Depuis un fichier</translation>
    </message>
    <message>
        <source>From a URL</source>
        <translation>Depuis une URL</translation>
    </message>
    <message>
        <source>Add Station...</source>
        <translation>Ajouter une station...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Options...</translation>
    </message>
    <message>
        <source>Audio Editor</source>
        <translation>Éditeur audio</translation>
    </message>
    <message>
        <source>Sound file Player</source>
        <translation>Lecteur de fichiers audio</translation>
    </message>
    <message>
        <source>Backup data</source>
        <translation>Sauvegarder les données</translation>
    </message>
    <message>
        <source>Restore data</source>
        <translation>Restaurer les données</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Backup data done</source>
        <translation>Sauvegarde terminée</translation>
    </message>
    <message>
        <source>Backup data error</source>
        <translation>Erreur de sauvegarde</translation>
    </message>
    <message>
        <source>Restore data done</source>
        <translation>Restauration terminée</translation>
    </message>
    <message>
        <source>Restore data error</source>
        <translation>Erreur de restauration</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Cannot find %1 Translation Resource</source>
        <translation>Traduction introuvable : %1</translation>
    </message>
    <message>
        <source>Add phonebook from file</source>
        <translation>Ajouter un annuaire depuis un fichier</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Enter an unique password for encrypting the data.

Keep it save, you&apos;ll need it on Restore.</source>
        <translation>Saisissez un mot de passe unique pour chiffrer les données.

Conservez-le en lieu sûr, il vous sera nécessaire pour la restauration.</translation>
    </message>
    <message>
        <source>All Data Saved to:
%1</source>
        <translation>Toutes les données ont été enregistrées dans :
%1</translation>
    </message>
    <message>
        <source>Restoring all data from:
%1

Enter the password for the data as set when the Backup was created,
or leave blank if it&apos;s an older backup file.</source>
        <translation>Restauration de toutes les données depuis :
%1

Saisissez le mot de passe défini lors de la création de la sauvegarde,
ou laissez vide s&apos;il s&apos;agit d&apos;un ancien fichier de sauvegarde.</translation>
    </message>
    <message>
        <source>All Data Restored

Application needs to restart</source>
        <translation>Toutes les données ont été restaurées

L&apos;application doit redémarrer</translation>
    </message>
    <message>
        <source>csv Files (*.csv)</source>
        <translation>Fichiers CSV (*.csv)</translation>
    </message>
    <message>
        <source>Load PhoneBook</source>
        <translation>Charger l&apos;annuaire</translation>
    </message>
    <message>
        <source>Phone book loaded succesfully</source>
        <translation>Annuaire chargé avec succès</translation>
    </message>
    <message>
        <source>Due to current system policies,&lt;br&gt;a recording can not be created at this location:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Please choose a different recording location in Options</source>
        <translation>En raison des stratégies système actuelles,&lt;br&gt;aucun enregistrement ne peut être créé à cet emplacement :&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Veuillez choisir un autre emplacement d&apos;enregistrement dans Options</translation>
    </message>
    <message>
        <source>Added to station list:
</source>
        <translation>Ajoutée à la liste des stations :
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
        <translation>Choisir la vidéo ...</translation>
    </message>
    <message>
        <source>Select video</source>
        <translation>Choisir la vidéo</translation>
    </message>
    <message>
        <source>STORY</source>
        <translation>STORY</translation>
    </message>
    <message>
        <source>Story transfer</source>
        <translation>Transfert de reportages</translation>
    </message>
    <message>
        <source>Invite guest...</source>
        <translation>Inviter un invité...</translation>
    </message>
    <message>
        <source>Invite guest via email</source>
        <translation>Inviter un invité par e-mail</translation>
    </message>
    <message>
        <source>Mixing console...</source>
        <translation>Console de mixage...</translation>
    </message>
    <message>
        <source>Open Mixing console</source>
        <translation>Ouvrir la console de mixage</translation>
    </message>
    <message>
        <source>Guest list</source>
        <translation>Liste des invités</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Journal</translation>
    </message>
    <message>
        <source>Manage ...</source>
        <translation>Gérer ...</translation>
    </message>
    <message>
        <source>Open Rooms Manager </source>
        <translation>Ouvrir le gestionnaire de salles </translation>
    </message>
    <message>
        <source>Answering Machine</source>
        <translation>Répondeur</translation>
    </message>
    <message>
        <source>Keyboard shortcuts ...</source>
        <translation>Raccourcis clavier ...</translation>
    </message>
    <message>
        <source>Edit keyboard shortcuts</source>
        <translation>Modifier les raccourcis clavier</translation>
    </message>
    <message>
        <source>Show SIP+</source>
        <translation>Afficher SIP+</translation>
    </message>
    <message>
        <source>Show SIP+ window</source>
        <translation>Afficher la fenêtre SIP+</translation>
    </message>
</context>
<context>
    <name>MicPopup</name>
    <message>
        <source>Preset</source>
        <translation>Préréglage</translation>
    </message>
    <message>
        <source>Current Preset Name</source>
        <translation>Nom du préréglage actuel</translation>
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
FADER CASQUE</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>MUET</translation>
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
        <translation>NIVEAU CUE</translation>
    </message>
    <message>
        <source>Stereo or Mono input</source>
        <translation>Entrée stéréo ou mono</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Écoute</translation>
    </message>
    <message>
        <source>Pre output monitor</source>
        <translation>Écoute avant la sortie</translation>
    </message>
    <message>
        <source>Mute Microphone</source>
        <translation>Couper le micro</translation>
    </message>
    <message>
        <source>Lo Cut filter</source>
        <translation>Filtre coupe-bas</translation>
    </message>
    <message>
        <source>Monitor level in dB</source>
        <translation>Niveau d&apos;écoute en dB</translation>
    </message>
    <message>
        <source>Monitor level</source>
        <translation>Niveau d&apos;écoute</translation>
    </message>
</context>
<context>
    <name>ZuzeBase</name>
    <message>
        <source>Button Guard</source>
        <translation>Protection du bouton</translation>
    </message>
    <message>
        <source>This will stop the Zuze Stream.

Disconnect ?</source>
        <translation>Cela arrêtera le flux Zuze.

Déconnecter ?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Non</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Fichier introuvable</translation>
    </message>
    <message>
        <source>Only 16, 24 or 32-bit files allowed.</source>
        <translation>Seuls les fichiers 16, 24 ou 32 bits sont acceptés.</translation>
    </message>
    <message>
        <source>Unsupported sample-rate.</source>
        <translation>Fréquence d&apos;échantillonnage non prise en charge.</translation>
    </message>
    <message>
        <source>File error %1</source>
        <translation>Erreur de fichier %1</translation>
    </message>
    <message>
        <source>Unsupported data Format %1</source>
        <translation>Format de données non pris en charge %1</translation>
    </message>
    <message>
        <source>Can not load playlist</source>
        <translation>Impossible de charger la liste de lecture</translation>
    </message>
    <message>
        <source>At least one file has %1</source>
        <translation>Au moins un fichier présente : %1</translation>
    </message>
    <message>
        <source>Maybe a referred file doesn&apos;t exist?</source>
        <translation>Un des fichiers référencés n&apos;existe peut-être pas ?</translation>
    </message>
    <message>
        <source>Can not load file</source>
        <translation>Impossible de charger le fichier</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Lire depuis... appuyez ici</translation>
    </message>
    <message>
        <source>Audio Disconnected</source>
        <translation>Audio déconnecté</translation>
    </message>
    <message>
        <source>The used audio input device is disconnected</source>
        <translation>Le périphérique d&apos;entrée audio utilisé est déconnecté</translation>
    </message>
    <message>
        <source>The used audio output device is disconnected</source>
        <translation>Le périphérique de sortie audio utilisé est déconnecté</translation>
    </message>
</context>
<context>
    <name>ZuzeWindow</name>
    <message>
        <source>Connect error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Tried to call </source>
        <translation>Tentative d&apos;appel vers </translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation>Nom d&apos;utilisateur ou mot de passe incorrect.</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Pas de réponse</translation>
    </message>
    <message>
        <source>Can not connect to:
</source>
        <translation>Connexion impossible vers :
</translation>
    </message>
    <message>
        <source>
But that user is not online.</source>
        <translation>
Mais cet utilisateur n&apos;est pas en ligne.</translation>
    </message>
    <message>
        <source>
But that user cancelled the call.</source>
        <translation>
Mais cet utilisateur a annulé l&apos;appel.</translation>
    </message>
    <message>
        <source>
But that user is busy.</source>
        <translation>
Mais cet utilisateur est occupé.</translation>
    </message>
    <message>
        <source>
But that user refused the requested format.</source>
        <translation>
Mais cet utilisateur a refusé le format demandé.</translation>
    </message>
    <message>
        <source>
But that user does not seem to exist.</source>
        <translation>
Mais cet utilisateur ne semble pas exister.</translation>
    </message>
    <message>
        <source>Call refused by SIP server.
Maybe you&apos;re not registered ?</source>
        <translation>Appel refusé par le serveur SIP.
Peut-être n&apos;êtes-vous pas enregistré ?</translation>
    </message>
    <message>
        <source>Malformed response received.</source>
        <translation>Réponse mal formée reçue.</translation>
    </message>
    <message>
        <source>SIP Server down.</source>
        <translation>Serveur SIP hors service.</translation>
    </message>
    <message>
        <source>Time out.
No input stream anymore.</source>
        <translation>Délai dépassé.
Plus de flux entrant.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>! No Audio clock from Audioinput !&lt;br&gt;Check Digital Input</source>
        <translation>! Pas d&apos;horloge audio sur l&apos;entrée audio !&lt;br&gt;Vérifiez l&apos;entrée numérique</translation>
    </message>
    <message>
        <source>SIP Server not known,</source>
        <translation>Serveur SIP inconnu,</translation>
    </message>
    <message>
        <source>Can not register.
Maybe username or password wrong ?</source>
        <translation>Enregistrement impossible.
Nom d&apos;utilisateur ou mot de passe incorrect ?</translation>
    </message>
    <message>
        <source>Mic level
-inf dB</source>
        <translation>Niveau micro
-inf dB</translation>
    </message>
    <message>
        <source>Mic level
%1 dB</source>
        <translation>Niveau micro
%1 dB</translation>
    </message>
    <message>
        <source>Headphone level
%1 dB</source>
        <translation>Niveau casque
%1 dB</translation>
    </message>
    <message>
        <source>Mic error</source>
        <translation>Erreur micro</translation>
    </message>
    <message>
        <source>Pincode incorrect</source>
        <translation>Code PIN incorrect</translation>
    </message>
    <message>
        <source>Open file for playing</source>
        <translation>Ouvrir un fichier à lire</translation>
    </message>
    <message>
        <source>All supported files (*.wav *.bwf *.lpl);;Audio files (*.wav *.bwf);;Playlist (*.lpl)</source>
        <translation>Tous les fichiers pris en charge (*.wav *.bwf *.lpl);;Fichiers audio (*.wav *.bwf);;Liste de lecture (*.lpl)</translation>
    </message>
    <message>
        <source>Mic Mute On/Off</source>
        <translation>Coupure micro oui/non</translation>
    </message>
    <message>
        <source>Switch Cue On/Off</source>
        <translation>Cue activé/désactivé</translation>
    </message>
    <message>
        <source>Incoming call from: </source>
        <translation>Appel entrant de : </translation>
    </message>
    <message>
        <source>SIP registering..</source>
        <translation>Enregistrement SIP..</translation>
    </message>
    <message>
        <source>Vexa Beacon</source>
        <translation>Vexa Beacon</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>Fenêtre principale</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Flux</translation>
    </message>
    <message>
        <source>Soundbites</source>
        <translation>Extraits sonores</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>Web Control</source>
        <translation>Contrôle web</translation>
    </message>
    <message>
        <source>SIP+</source>
        <translation>SIP+</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Choisir une station...</translation>
    </message>
    <message>
        <source>Select a station</source>
        <translation>Choisir une station</translation>
    </message>
    <message>
        <source>50:00</source>
        <translation>50:00</translation>
    </message>
    <message>
        <source>Record to... press me</source>
        <translation>Enregistrer vers... appuyez ici</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Choisir le fichier d&apos;enregistrement...</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Choisir le fichier d&apos;enregistrement</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Lire depuis... appuyez ici</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Ouvrir un fichier à lire...</translation>
    </message>
    <message>
        <source>0:00</source>
        <translation>0:00</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Lecture</translation>
    </message>
    <message>
        <source>Mic on/transmit</source>
        <translation>Micro ouvert/émettre</translation>
    </message>
    <message>
        <source>Microphone on and transmit</source>
        <translation>Micro ouvert et émission</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connecter</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>Enregistrements</translation>
    </message>
    <message>
        <source>Mute Bell</source>
        <translation>Couper la sonnerie</translation>
    </message>
    <message>
        <source>Headphone level</source>
        <translation>Niveau casque</translation>
    </message>
    <message>
        <source>-20dB</source>
        <translation>-20dB</translation>
    </message>
    <message>
        <source>Headphone Mute/Unmute</source>
        <translation>Casque muet/actif</translation>
    </message>
    <message>
        <source>Headphone Mute Unmute</source>
        <translation>Casque muet actif</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos de</translation>
    </message>
    <message>
        <source>Talk Back</source>
        <translation>Ordres</translation>
    </message>
    <message>
        <source>Dail Pad</source>
        <translation>Clavier de numérotation</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Infos</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Mic level</source>
        <translation>Niveau micro</translation>
    </message>
    <message>
        <source>Microphone level</source>
        <translation>Niveau du microphone</translation>
    </message>
    <message>
        <source>Switch Cue On Off</source>
        <translation>Cue activé désactivé</translation>
    </message>
</context>
</TS>
