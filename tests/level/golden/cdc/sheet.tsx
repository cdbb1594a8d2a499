<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" name="sheet" tilewidth="8" tileheight="8">
    <properties>
        <property name="ov8te_alphamod" value="200"/>
    </properties>
    <image source="sheet" width="16" height="8" trans="ff00ff"/>
    <tile id="0">
        <animation>
            <frame tileid="0" duration="100"/>
            <frame tileid="1" duration="50"/>
        </animation>
    </tile>
</tileset>
