<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" name="golden_Collection_10" tilewidth="8" tileheight="16">
    <tile id="0">
        <image source="rock" width="8" height="8"/>
    </tile>
    <tile id="2">
        <image source="bush" width="8" height="16"/>
    </tile>
    <tile id="2">
        <animation>
            <frame tileid="2" duration="300"/>
            <frame tileid="0" duration="300"/>
        </animation>
    </tile>
</tileset>
