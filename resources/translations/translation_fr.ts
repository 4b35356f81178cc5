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
        <source>About</source>
        <translation>À propos de</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Choisir une station...</translation>
    </message>
    <message>
        <source>Select audio I/O...</source>
        <translation>Choisir l'E/S audio...</translation>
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
        <translation>Choisir le fichier d'enregistrement...</translation>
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
</context>
</TS>
