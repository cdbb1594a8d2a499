<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" name="terrain" tilewidth="32" tileheight="32" spacing="2" margin="1" tilecount="16" columns="8">
 <image source="terrain.png" width="272" height="68"/>
 <tile id="4">
  <animation>
   <frame tileid="4" duration="600"/>
   <frame tileid="5" duration="600"/>
  </animation>
 </tile>
</tileset>
